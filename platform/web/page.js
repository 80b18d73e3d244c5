// The page around the game: the screen and the text console, the keyboard
// and the touches that stand for keys, the speaker, the program's clock, and
// the table kept in the browser's storage. The program calls KK
// (platform/web/web_backend.cpp); the page calls the program's exports
// through Module.
'use strict';

const KK = (() => {
  const WIDTH = 640;
  const HEIGHT = 480;
  const COLUMNS = 80;
  const ROWS = 25;
  const FOLDER = '/kipinakisa';
  const TABLE = 'enkat.enk';
  const TABLE_PATH = `${FOLDER}/${TABLE}`;
  const FRESH_TABLE = '0\r\n\r\n'.repeat(10);
  // A saved table is at most 2,650 bytes; a file this large is none, and is
  // refused before it is read.
  const MOST_TABLE_BYTES = 64 * 1024;
  // Every tone change is heard this long after the context's own latency,
  // so that it can be placed on the audio clock at its own time on the
  // program's clock even when the program runs that much late.
  const TONE_MARGIN_MS = 10;
  const RESYNC_S = 0.01;
  // While the program waits for a key this long, the sound rests: its
  // device wakes the page no more until the next delay.
  const REST_AFTER_MS = 250;
  const VOLUME = 0.12;
  // Where the program is (platform/web/screen_texts.h: ScreenMode).
  const MODE = {text: 0, board: 1, nameEntry: 2, replayPrompt: 3};
  // The lights' columns on the board: a tap above this line is a light's key.
  const LIGHTS_BOTTOM = 240;
  const LIGHT_SPACING = 155;
  const FIRST_LIGHT_LEFT = 12.5;
  // The least share of the stage a board in whole device pixels may take.
  const WHOLE_SCALE_SHARE = 0.8;

  const element = id => document.getElementById(id);
  const stage = element('stage');
  const canvas = element('screen');
  const text = element('text');

  let running = false;
  let mode = MODE.text;
  // What the page can tell about itself: when the text screen first showed,
  // the program's exit status once it has ended, the sound's state and the
  // tone changes the audio clock had already passed.
  const page = {
    textShownAt: null,
    exitStatus: null,
    clampedTones: 0,
    audioState: () => (audio ? audio.state : 'none'),
    resting: () => resting,
    audioLatency: () => (audio ? audioLatency() : 0),
    mode: () => mode,
    screen: () => shownScreen(),
    reportFrames: () => reportFrames(),
    frames: [],
  };

  // --- Messages

  function tell(message) {
    element('status').textContent = message;
  }

  // What the graphics screen says, for a screen reader.
  function say(lines) {
    element('said').textContent = lines;
  }

  function showLoading(on) {
    element('loading').hidden = !on;
  }

  function fail(message) {
    running = false;
    showLoading(false);
    element('failure').textContent = message;
    element('failed').hidden = false;
  }

  // --- Screen

  // Whole device pixels per screen pixel keep the pixels crisp, unless that
  // would waste much of the stage (a phone's screen): then the board fills
  // it, smaller than one device pixel a pixel where the stage is that small,
  // always in its proportions.
  function fitScreen() {
    const ratio = window.devicePixelRatio || 1;
    const width = stage.clientWidth;
    const height = stage.clientHeight;
    const fit = Math.min(width * ratio / WIDTH, height * ratio / HEIGHT);
    const whole = Math.floor(fit);
    const scale = whole >= 1 && whole >= WHOLE_SCALE_SHARE * fit ? whole : fit;
    canvas.style.width = `${WIDTH * scale / ratio}px`;
    canvas.style.height = `${HEIGHT * scale / ratio}px`;
    canvas.classList.toggle('smooth', scale !== whole);
    // Monospace letters are about 0.6 em wide.
    text.style.fontSize = `${Math.min(width / (COLUMNS * 0.61), height / (ROWS * 1.2))}px`;
  }

  // The text screen goes at once; the canvas shows with its first picture,
  // when that picture's time comes, unless the text screen came back meanwhile.
  let shows = 0;

  function showGraphics(on) {
    ++shows;
    if (on) {
      drawer({show: shows, at: performance.timeOrigin + heardAt(now())});
    } else {
      showCanvas(false);
    }
  }

  function showCanvas(on) {
    canvas.hidden = !on;
    text.hidden = on;
  }

  let screenWaiters = [];

  function onDrawn(message) {
    if (message.show) {
      if (message.show === shows) showCanvas(true);
    } else if (message.screen) {
      const waiters = screenWaiters;
      screenWaiters = [];
      for (const resume of waiters) resume(message.screen);
    } else {
      page.frames.push({at: message.at - performance.timeOrigin,
                        shownAt: message.shownAt - performance.timeOrigin});
    }
  }

  // The screen's drawer (screen.js) in a worker of its own where the browser
  // has one: a change of the page's own content after a key event has the
  // browser draw a frame before it runs the page's timers, and the worker
  // draws its frames apart from the page.
  function startDrawer() {
    if (canvas.transferControlToOffscreen && window.Worker) {
      const worker = new Worker('screen.js');
      const offscreen = canvas.transferControlToOffscreen();
      worker.postMessage({canvas: offscreen}, [offscreen]);
      worker.onmessage = ({data}) => onDrawn(data);
      return (message, moved) => worker.postMessage(message, moved);
    }
    const draw = screenDrawer(canvas, onDrawn);
    return message => draw(message);
  }

  const drawer = startDrawer();

  // A rectangle of the screen, shown when a tone changed at the program's
  // time `programMs` is heard, so that a light and its tone come together.
  function present(x, y, width, height, rgba, programMs) {
    const pixels = rgba.slice().buffer;
    const at = performance.timeOrigin + heardAt(programMs);
    drawer({x, y, width, height, pixels, at}, [pixels]);
  }

  // What the canvas shows: its RGBA bytes.
  function shownScreen() {
    return new Promise(resume => {
      screenWaiters.push(resume);
      drawer({read: true});
    });
  }

  // Each frame drawn from now on, with its time and when it was shown.
  function reportFrames() {
    page.frames = [];
    drawer({report: true});
  }

  function showText(chars) {
    const lines = [];
    for (let row = 0; row < ROWS; ++row) {
      lines.push(String.fromCodePoint(...chars.subarray(row * COLUMNS, (row + 1) * COLUMNS)));
    }
    text.textContent = lines.join('\n');
    showLoading(false);
    if (page.textShownAt === null) page.textShownAt = performance.now();
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (document.body.requestFullscreen) {
      document.body.requestFullscreen().catch(() => tell('Full screen is not available here.'));
    }
  }

  // The controls for the keys the program waits for: a text field that
  // opens a phone's keyboard at the name entry, K and E at the prompt.
  function showMode(newMode) {
    const wasNameEntry = mode === MODE.nameEntry;
    mode = newMode;
    const nameEntry = mode === MODE.nameEntry;
    element('name-entry').hidden = !nameEntry;
    element('replay').hidden = mode !== MODE.replayPrompt;
    if (nameEntry && !wasNameEntry) {
      element('name').value = '';
      nameSent = '';
    }
    if (wasNameEntry && !nameEntry && document.activeElement === element('name')) refocus();
  }

  // --- The program's clock

  // It stands still while the page is hidden: a delay then resumes where it
  // was when the page shows again.
  let hiddenSince = document.hidden ? performance.now() : null;
  let hiddenFor = 0;
  let sleeper = null;

  function now() {
    const stopped = hiddenSince === null ? 0 : performance.now() - hiddenSince;
    return performance.now() - hiddenFor - stopped;
  }

  // Resolves after the time, or at once when the page hides or shows. A
  // task of the highest priority where the browser has them: timers and
  // messages wait behind the frame that a key event asks for. The wake-up
  // of a sleep that ended early does nothing when it comes: nothing is
  // cancelled, which would cost every sleep a controller of its own.
  let sleeps = 0;

  function sleepFor(ms) {
    return new Promise(resume => {
      const sleep = ++sleeps;
      wakeAfter(Math.ceil(ms), () => {
        if (sleep === sleeps) wakeSleeper();
      });
      sleeper = resume;
    });
  }

  function wakeAfter(ms, wake) {
    if (window.scheduler && scheduler.postTask) {
      scheduler.postTask(wake, {priority: 'user-blocking', delay: ms});
    } else {
      setTimeout(wake, ms);
    }
  }

  function wakeSleeper() {
    const resume = sleeper;
    sleeper = null;
    if (resume) resume();
  }

  async function sleepUntil(deadline) {
    wakeAudio();
    for (;;) {
      const left = deadline - now();
      if (hiddenSince === null && left <= 0) return;
      await sleepFor(hiddenSince === null ? left : 2 ** 31 - 1);
    }
  }

  function onVisibility() {
    if (document.hidden && hiddenSince === null) {
      hiddenSince = performance.now();
      if (audio) audio.suspend();
    } else if (!document.hidden && hiddenSince !== null) {
      hiddenFor += performance.now() - hiddenSince;
      hiddenSince = null;
      if (audio && !resting) audio.resume();
      if (keyWaiter) restLater();
    }
    wakeSleeper();
  }

  const channel = new MessageChannel();
  let taskWaiters = [];
  channel.port1.onmessage = () => {
    const waiters = taskWaiters;
    taskWaiters = [];
    for (const resume of waiters) resume();
  };

  // Resolves in a task of its own, after the events that came meanwhile.
  function nextTask() {
    return new Promise(resume => {
      taskWaiters.push(resume);
      channel.port2.postMessage(0);
    });
  }

  let keyWaiter = null;
  let keyWaits = 0;

  function waitForKey() {
    ++keyWaits;
    restLater();
    return new Promise(resume => { keyWaiter = resume; });
  }

  // The sound rests if the same wait for a key still goes on by then.
  function restLater() {
    const wait = keyWaits;
    wakeAfter(REST_AFTER_MS, () => {
      if (wait === keyWaits && keyWaiter) restAudio();
    });
  }

  function wakeKeyWaiter() {
    const resume = keyWaiter;
    keyWaiter = null;
    ++keyWaits;
    if (resume) resume();
  }

  // --- Speaker

  let audio = null;
  let oscillator = null;
  let gain = null;
  let resting = false;

  // Pages may start sound only on a user's gesture. Not every key is one
  // (Escape is not): the page then says that the sound is off, and the next
  // gesture starts it.
  function startAudio() {
    if (!window.AudioContext) return;
    if (!audio) {
      audio = new AudioContext({latencyHint: 'interactive'});
      oscillator = audio.createOscillator();
      oscillator.type = 'square';
      gain = audio.createGain();
      gain.gain.value = 0;
      oscillator.connect(gain).connect(audio.destination);
      oscillator.start();
      audio.addEventListener('statechange', showSoundState);
    } else if (audio.state === 'suspended' && hiddenSince === null && !resting) {
      audio.resume();
    }
    showSoundState();
  }

  // The sound rests only when it is silent and has been for a while, so
  // that the last change has long been heard; its clock's offset is set
  // afresh at the next tone, as after any stop of the device.
  function restAudio() {
    if (!audio || sounding || audio.state !== 'running') return;
    resting = true;
    audio.suspend();
  }

  function wakeAudio() {
    if (!resting) return;
    resting = false;
    if (hiddenSince === null) audio.resume();
  }

  function showSoundState() {
    const off = audio && audio.state !== 'running' && hiddenSince === null && !resting &&
                !(navigator.userActivation && navigator.userActivation.isActive);
    // Only a change: a page that changes after a key event has its next
    // frame drawn before its timers run.
    if (element('sound-off').hidden === off) element('sound-off').hidden = !off;
  }

  function audioLatency() {
    return (audio.baseLatency || 0) + (audio.outputLatency || 0);
  }

  // The offset of the audio clock from the page's, in seconds, as the
  // output reports it: what is heard at a page's time.
  function heardOffset() {
    const stamp = audio.getOutputTimestamp();
    return stamp.performanceTime
      ? stamp.contextTime - stamp.performanceTime / 1000
      : audio.currentTime - audioLatency() - performance.now() / 1000;
  }

  // The audio clock's time for a moment of the program's clock, as heard:
  // the moment's own time on the audio clock plus the context's latency.
  // Both clocks stand still while the page is hidden, so the offset between
  // them holds; while a tone sounds it is kept as it is, so that the tone
  // lasts on the audio clock exactly as long as between its calls. Between
  // tones a drift beyond RESYNC_S (a device that has just started, or time
  // it lost on a busy machine) sets it afresh.
  let clockOffset = null;
  let sounding = false;
  function audioTime(programMs) {
    if (!sounding) {
      const offset = heardOffset() + audioLatency() + (performance.now() - now()) / 1000;
      if (clockOffset === null || Math.abs(offset - clockOffset) > RESYNC_S) clockOffset = offset;
    }
    // Never earlier than the margin allows, so that no tone change is
    // clamped to a time the audio clock has passed.
    const programTime = Math.max(programMs, now() - TONE_MARGIN_MS);
    return (programTime + TONE_MARGIN_MS) / 1000 + clockOffset;
  }

  // When a tone changed at a time of the program's clock is heard, on the
  // page's clock; at once where there is no sound.
  function heardAt(programMs) {
    if (!audio || audio.state !== 'running') return programMs + (performance.now() - now());
    return 1000 * (audioTime(programMs) - heardOffset());
  }

  // A tone change at its time on the program's clock, so that each tone
  // lasts as long as its delays asked for.
  function tone(hz, programMs) {
    if (!audio) return;
    // Made while the sound rests, it comes late, as the device wakes.
    if (hz > 0) wakeAudio();
    const when = audioTime(programMs);
    sounding = hz > 0;
    if (when < audio.currentTime) ++page.clampedTones;
    if (hz > 0) {
      oscillator.frequency.setValueAtTime(hz, when);
      gain.gain.setValueAtTime(VOLUME, when);
    } else {
      gain.gain.setValueAtTime(0, when);
    }
  }

  // --- Keys

  // Room for event.key and event.code, which are short names or one character.
  const KEY_TEXT_BYTES = 64;
  let keyText = 0;

  // A key for the program, as a keydown gives it: what it does (1 when the
  // game takes it, plus 2 for a switch of full screen).
  function sendKey(key, code, modifiers = 0) {
    if (!running) return 0;
    // A direct call: ccall would wait for the sleeping program to finish.
    if (!keyText) keyText = Module._malloc(2 * KEY_TEXT_BYTES);
    Module.stringToUTF8(key, keyText, KEY_TEXT_BYTES);
    Module.stringToUTF8(code, keyText + KEY_TEXT_BYTES, KEY_TEXT_BYTES);
    const taken = Module._kk_web_key(keyText, keyText + KEY_TEXT_BYTES, modifiers);
    wakeKeyWaiter();
    return taken;
  }

  // Keys go to the game while its stage has the focus; Shift+Tab, which the
  // game does not need, leaves it for the page's buttons.
  function onKeyDown(event) {
    if (event.isComposing) return;
    startAudio();
    if (event.target === element('name')) {
      onNameKey(event);
      return;
    }
    if (event.target.closest && event.target.closest('#bar, #controls, #failed')) return;
    if (event.key === 'Tab' && event.shiftKey && !event.ctrlKey && !event.altKey) {
      event.preventDefault();
      element('full-screen').focus();
      return;
    }
    const modifiers = (event.ctrlKey ? 1 : 0) | (event.altKey ? 2 : 0) | (event.repeat ? 4 : 0);
    const taken = sendKey(event.key, event.code, modifiers);
    if (taken & 1) event.preventDefault();
    if (taken & 2) toggleFullScreen();
  }

  // --- Touches

  function sendCharacter(ch) {
    sendKey(ch, '');
  }

  // A tap on the board: a light's column is its number key; at the title
  // screen a tap is the key that starts the game.
  function onPointerDown(event) {
    startAudio();
    if (!running || event.button > 0) return;
    if (!canvas.hidden && mode === MODE.board) {
      const box = canvas.getBoundingClientRect();
      const x = (event.clientX - box.left) * WIDTH / box.width;
      const y = (event.clientY - box.top) * HEIGHT / box.height;
      const light = Math.floor((x - FIRST_LIGHT_LEFT) / LIGHT_SPACING) + 1;
      if (y < 0 || y >= LIGHTS_BOTTOM || light < 1 || light > 4) return;
      event.preventDefault();
      sendKey(String(light), `Digit${light}`);
    } else if (canvas.hidden) {
      event.preventDefault();
      sendKey(' ', 'Space');
    }
    refocus();
  }

  // The name field feeds the game's keys: the letters typed into it, one
  // key each, Backspace for a letter taken away, and Enter. It follows the
  // field's text, so that a phone keyboard's corrections come through too.
  let nameSent = '';

  function onNameInput() {
    const field = element('name');
    const typed = field.value;
    let same = 0;
    while (same < typed.length && same < nameSent.length && typed[same] === nameSent[same]) ++same;
    for (let i = nameSent.length; i > same; --i) sendKey('Backspace', 'Backspace');
    for (const ch of typed.slice(same)) sendCharacter(ch);
    nameSent = typed;
  }

  function onNameKey(event) {
    if (event.key === 'Enter') {
      event.preventDefault();
      sendKey('Enter', 'Enter');
    } else if (event.key === 'Backspace' && element('name').value === '') {
      event.preventDefault();
      sendKey('Backspace', 'Backspace');
    }
  }

  // --- The table's storage

  // The folder's files as records in IndexedDB, keyed by their path, in the
  // layout the page has always kept them in (the folder's own database).
  const DB_VERSION = 21;
  const STORE = 'FILE_DATA';
  const FILE_MODE = 0o100644;
  let database = null;
  // The table's bytes as this page last read or stored them.
  let known = null;
  let storing = Promise.resolve();

  function openStorage() {
    return new Promise(done => {
      let request;
      try {
        request = window.indexedDB && indexedDB.open(FOLDER, DB_VERSION);
      } catch (error) {
        request = null;
      }
      if (!request) {
        done(null);
        return;
      }
      request.onupgradeneeded = () => {
        const db = request.result;
        const store = db.objectStoreNames.contains(STORE)
          ? request.transaction.objectStore(STORE) : db.createObjectStore(STORE);
        if (!store.indexNames.contains('timestamp')) {
          store.createIndex('timestamp', 'timestamp', {unique: false});
        }
      };
      request.onsuccess = () => done(request.result);
      request.onerror = () => done(null);
      request.onblocked = () => done(null);
    });
  }

  function contentsOf(record) {
    if (!record || !record.contents) return null;
    // Older records may hold the bytes as signed ones.
    return Uint8Array.from(record.contents, v => v & 255);
  }

  function readStored() {
    return new Promise(done => {
      const get = database.transaction(STORE).objectStore(STORE).get(TABLE_PATH);
      get.onsuccess = () => done(contentsOf(get.result));
      get.onerror = () => done(null);
    });
  }

  function sameBytes(a, b) {
    return a !== null && b !== null && a.length === b.length && a.every((v, i) => v === b[i]);
  }

  // The table this page saved, stored under the transaction's lock: when
  // another tab stored one since this page last looked, this page's new
  // rows are placed into that one instead, as the desktop's save does.
  function storeTable(bytes, placed) {
    if (!database) return Promise.resolve();
    return new Promise(done => {
      const transaction = database.transaction(STORE, 'readwrite');
      const store = transaction.objectStore(STORE);
      transaction.oncomplete = () => done();
      transaction.onerror = transaction.onabort = () => {
        tell('The table could not be stored in this browser.');
        done();
      };
      // A page going away has no turn left for the read: its table is
      // stored as it is, at once.
      if (leaving) {
        putTable(store, bytes);
        return;
      }
      const get = store.get(TABLE_PATH);
      get.onsuccess = () => {
        const stored = contentsOf(get.result);
        let table = bytes;
        if (placed && stored && !sameBytes(stored, known)) {
          const merged = placeRows(stored, placed);
          if (merged.length > 0) {
            table = merged;
            Module.FS.writeFile(TABLE_PATH, table);
          }
        }
        putTable(store, table);
      };
    });
  }

  function putTable(store, table) {
    store.put({timestamp: new Date(), mode: FILE_MODE, contents: table}, TABLE_PATH);
    known = table;
    if (store.transaction.commit) store.transaction.commit();
  }

  // A save has just put its file in the table's place (the rename): its
  // rows, taken while the save is under way, and its bytes.
  function onTableSaved() {
    const placed = placedRows();
    const bytes = Module.FS.readFile(TABLE_PATH);
    storing = storeTable(bytes, placed);
  }

  // Before the program starts: the table from storage, a fresh one on the
  // first visit, and every completed save stored at once.
  function mountFolder() {
    Module.FS.mkdir(FOLDER);
    Module.FS.chdir(FOLDER);
    Module.addRunDependency('table');
    openStorage().then(async db => {
      database = db;
      known = db ? await readStored() : null;
      if (!db) tell('This browser keeps no storage here: the table lasts until the page closes.');
      Module.FS.writeFile(TABLE_PATH, known || FRESH_TABLE);
      const rename = Module.FS.rename;
      Module.FS.rename = (from, to) => {
        rename(from, to);
        if (to.split('/').pop() === TABLE) onTableSaved();
      };
      Module.removeRunDependency('table');
    });
  }

  // --- The program's table functions

  function withBytes(bytes, use) {
    const at = Module._malloc(bytes.length + 1);
    Module.HEAPU8.set(bytes, at);
    try {
      return use(at);
    } finally {
      Module._free(at);
    }
  }

  // The bytes of a reply of the program: a pointer, and its length in *size.
  function reply(call) {
    const size = Module._malloc(4);
    try {
      const at = call(size);
      return Module.HEAPU8.slice(at, at + Module.HEAP32[size >> 2]);
    } finally {
      Module._free(size);
    }
  }

  function placedRows() {
    return reply(size => Module._kk_web_placed_rows(size));
  }

  function placeRows(table, rows) {
    return withBytes(table, tableAt => withBytes(rows, rowsAt => reply(
      size => Module._kk_web_place_rows(tableAt, table.length, rowsAt, rows.length, size))));
  }

  function tableProblem(bytes) {
    return withBytes(bytes, at =>
      Module.UTF8ToString(Module._kk_web_table_problem(at, bytes.length)));
  }

  // --- Download and upload

  function download() {
    const bytes = Module.FS.readFile(TABLE_PATH);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
    link.download = TABLE;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }

  function sizeText(bytes) {
    return bytes >= 1024 * 1024 ? `${Math.round(bytes / (1024 * 1024))} MB`
                                : `${Math.round(bytes / 1024)} KB`;
  }

  // Through the load's own reading: a table it would stop at is refused and
  // the stored one stays. A table taken starts the game afresh with it.
  async function upload(file) {
    if (file.size > MOST_TABLE_BYTES) {
      tell(`${file.name} is ${sizeText(file.size)}, larger than any table ` +
           `(${sizeText(MOST_TABLE_BYTES)} at most). The table was not taken.`);
      return;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    const problem = tableProblem(bytes);
    if (problem) {
      tell(`${problem} The table was not taken.`);
      return;
    }
    await storing;
    Module.FS.writeFile(TABLE_PATH, bytes);
    await storeTable(bytes, null);
    location.reload();
  }

  // --- The program's start and end

  function loadProgram(name) {
    const script = document.createElement('script');
    script.src = `${name}.js`;
    script.onerror = () => fail('The game could not be loaded.');
    document.body.appendChild(script);
  }

  function onAbort(what) {
    fail(`The game stopped: ${what}.`);
  }

  async function end(statusCode) {
    running = false;
    // Nothing sounds again: the device need not wake the page any more.
    restAudio();
    showMode(MODE.text);
    showGraphics(false);
    await storing;
    page.exitStatus = statusCode;
    tell(`The game has ended (exit status ${statusCode}). Reload the page to play again.`);
  }

  // Closing the tab or reloading it during the name entry keeps the row,
  // with the name typed so far, as closing the desktop's window does.
  let leaving = false;

  function onPageHide() {
    if (!running || mode !== MODE.nameEntry) return;
    leaving = true;
    Module._kk_web_quit();
    wakeKeyWaiter();
  }

  // --- Wiring

  function refocus() {
    stage.focus({preventScroll: true});
  }

  function onClick(id, action) {
    element(id).addEventListener('click', action);
  }

  function wire() {
    // The program's exit unwinds its stack as an exception: its end, no error.
    window.addEventListener('unhandledrejection', event => {
      if (event.reason && event.reason.name === 'ExitStatus') event.preventDefault();
    });
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('pagehide', onPageHide);
    document.addEventListener('visibilitychange', onVisibility);
    stage.addEventListener('pointerdown', onPointerDown);
    window.addEventListener('pointerup', startAudio);
    new ResizeObserver(fitScreen).observe(stage);
    window.addEventListener('resize', fitScreen);
    onClick('full-screen', toggleFullScreen);
    onClick('download', download);
    onClick('upload-button', () => element('upload').click());
    onClick('retry', () => location.reload());
    onClick('again', () => { sendKey('k', 'KeyK'); refocus(); });
    onClick('quit', () => { sendKey('e', 'KeyE'); refocus(); });
    const name = element('name');
    name.addEventListener('input', onNameInput);
    const uploadInput = element('upload');
    uploadInput.addEventListener('change', () => {
      if (uploadInput.files.length > 0) upload(uploadInput.files[0]);
      uploadInput.value = '';
    });
    if ('serviceWorker' in navigator && location.protocol.startsWith('http')) {
      navigator.serviceWorker.register('sw.js').catch(() => {});
    }
    fitScreen();
    refocus();
  }

  wire();

  return {
    page, now, showGraphics, present, showText, showMode, say, sleepUntil, nextTask,
    waitForKey, tone, end, mountFolder, loadProgram, onAbort,
    onRuntimeInitialized() { running = true; },
  };
})();

var Module = {
  // Before the program is compiled, so that storage and compiling overlap.
  preInit: [KK.mountFolder],
  onRuntimeInitialized: KK.onRuntimeInitialized,
  onAbort: KK.onAbort,
};

// Once the page's other scripts (watch.js) have hooked in.
{
  const program = document.currentScript.dataset.program;
  document.addEventListener('DOMContentLoaded', () => KK.loadProgram(program));
}
