// The page around the game: the screen and the text console, the keyboard,
// the speaker, and the folder that keeps the score table in the browser's
// storage. The program calls KK (platform/web/web_backend.cpp); the page
// calls the program's exports through Module.
'use strict';

const KK = (() => {
  const WIDTH = 640;
  const HEIGHT = 480;
  const COLUMNS = 80;
  const ROWS = 25;
  const FOLDER = '/kipinakisa';
  const TABLE = 'enkat.enk';
  const FRESH_TABLE = '0\r\n\r\n'.repeat(10);
  // Timers come late by a millisecond or more and are clamped to 4 ms when
  // nested; a message to the page itself is not. The last stretch of a delay
  // goes from message to message, so it ends on time and keys come in.
  const SPIN_MS = 5;
  // Every tone change is heard this long after its call, so that it can be
  // placed on the audio clock at its own time.
  const AUDIO_LATENCY_S = 0.04;
  const RESYNC_S = 0.01;
  const VOLUME = 0.12;

  const stage = document.getElementById('stage');
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', {alpha: false});
  const image = context.createImageData(WIDTH, HEIGHT);
  const text = document.getElementById('text');
  const status = document.getElementById('status');
  const bar = document.getElementById('bar');

  let running = false;
  let keyWaiter = null;
  let audio = null;
  let oscillator = null;
  let gain = null;
  // What the page can tell about itself: when the text screen first showed,
  // the program's exit status once it has ended, the sound's state.
  const page = {
    textShownAt: null,
    exitStatus: null,
    audioState: () => (audio ? audio.state : 'none'),
  };

  // --- Screen

  function fitScreen() {
    const ratio = window.devicePixelRatio || 1;
    const width = window.innerWidth;
    const height = document.fullscreenElement ? window.innerHeight
                                              : window.innerHeight - bar.offsetHeight;
    // Whole device pixels per screen pixel keep the pixels crisp.
    const scale = Math.max(1, Math.floor(Math.min(width * ratio / WIDTH, height * ratio / HEIGHT)));
    canvas.style.width = `${WIDTH * scale / ratio}px`;
    canvas.style.height = `${HEIGHT * scale / ratio}px`;
    // Monospace letters are about 0.6 em wide.
    text.style.fontSize = `${Math.min(width / (COLUMNS * 0.61), height / (ROWS * 1.2))}px`;
  }

  function showGraphics(on) {
    canvas.hidden = !on;
    text.hidden = on;
  }

  function present(rgba) {
    image.data.set(rgba);
    context.putImageData(image, 0, 0);
  }

  function showText(chars) {
    const lines = [];
    for (let row = 0; row < ROWS; ++row) {
      lines.push(String.fromCodePoint(...chars.subarray(row * COLUMNS, (row + 1) * COLUMNS)));
    }
    text.textContent = lines.join('\n');
    if (page.textShownAt === null) page.textShownAt = performance.now();
  }

  function say(message) {
    status.textContent = message;
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (stage.requestFullscreen) {
      stage.requestFullscreen().catch(() => say('Full screen is not available here.'));
    }
  }

  // --- Time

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

  async function sleepUntil(deadline) {
    for (;;) {
      const left = deadline - performance.now();
      if (left <= 0) return;
      if (left > SPIN_MS) {
        await new Promise(resume => setTimeout(resume, left - SPIN_MS));
      } else {
        await nextTask();
      }
    }
  }

  function waitForKey() {
    return new Promise(resume => { keyWaiter = resume; });
  }

  function wakeKeyWaiter() {
    const resume = keyWaiter;
    keyWaiter = null;
    if (resume) resume();
  }

  // --- Speaker

  // Pages may start sound only on a user's gesture: the title key is one.
  function startAudio() {
    if (audio) {
      if (audio.state === 'suspended') audio.resume();
      return;
    }
    if (!window.AudioContext) return;
    audio = new AudioContext({latencyHint: 'interactive'});
    oscillator = audio.createOscillator();
    oscillator.type = 'square';
    gain = audio.createGain();
    gain.gain.value = 0;
    oscillator.connect(gain).connect(audio.destination);
    oscillator.start();
  }

  // The audio clock's time for a moment of the page's clock, plus the latency.
  // The offset between the clocks is kept while it holds, so that a tone
  // lasts on the audio clock exactly as long as between its calls; the clocks
  // drift apart slowly, and a drift beyond RESYNC_S sets the offset afresh.
  let clockOffset = null;
  function audioTime(pageMs) {
    const stamp = audio.getOutputTimestamp();
    const offset = stamp.performanceTime
      ? stamp.contextTime - stamp.performanceTime / 1000
      : audio.currentTime - performance.now() / 1000;
    if (clockOffset === null || Math.abs(offset - clockOffset) > RESYNC_S) clockOffset = offset;
    return pageMs / 1000 + clockOffset + AUDIO_LATENCY_S;
  }

  function tone(hz, calledAt) {
    if (!audio) return;
    const when = Math.max(audioTime(calledAt), audio.currentTime);
    if (hz > 0) {
      oscillator.frequency.setValueAtTime(hz, when);
      gain.gain.setValueAtTime(VOLUME, when);
    } else {
      gain.gain.setValueAtTime(0, when);
    }
  }

  // --- Keyboard

  // Room for event.key and event.code, which are short names or one character.
  const KEY_TEXT_BYTES = 64;
  let keyText = 0;

  function onKeyDown(event) {
    if (event.isComposing) return;
    startAudio();
    if (!running) return;
    const modifiers = (event.ctrlKey ? 1 : 0) | (event.altKey ? 2 : 0) | (event.repeat ? 4 : 0);
    // A direct call: ccall would wait for the sleeping program to finish.
    if (!keyText) keyText = Module._malloc(2 * KEY_TEXT_BYTES);
    Module.stringToUTF8(event.key, keyText, KEY_TEXT_BYTES);
    Module.stringToUTF8(event.code, keyText + KEY_TEXT_BYTES, KEY_TEXT_BYTES);
    const taken = Module._kk_web_key(keyText, keyText + KEY_TEXT_BYTES, modifiers);
    if (taken & 1) event.preventDefault();
    if (taken & 2) toggleFullScreen();
    wakeKeyWaiter();
  }

  // --- The table's folder

  let syncing = null;
  let syncAgain = false;

  // The folder into IndexedDB; a request made meanwhile runs after it.
  function persist() {
    if (syncing) {
      syncAgain = true;
      return syncing;
    }
    syncing = new Promise(done => Module.FS.syncfs(false, error => {
      if (error) say('The table could not be stored in this browser.');
      done();
    })).then(() => {
      syncing = null;
      if (!syncAgain) return undefined;
      syncAgain = false;
      return persist();
    });
    return syncing;
  }

  // Before the program starts: the folder from IndexedDB, a fresh table on
  // the first visit, and every completed save (the rename over the table)
  // stored at once.
  function mountFolder() {
    Module.FS.mkdir(FOLDER);
    Module.FS.mount(Module.FS.filesystems.IDBFS, {}, FOLDER);
    Module.addRunDependency('table');
    Module.FS.syncfs(true, error => {
      if (error) say('This browser keeps no storage for the table: it lasts until the page closes.');
      Module.FS.chdir(FOLDER);
      if (!Module.FS.analyzePath(TABLE).exists) Module.FS.writeFile(TABLE, FRESH_TABLE);
      const rename = Module.FS.rename;
      Module.FS.rename = (from, to) => {
        rename(from, to);
        if (to.endsWith('/' + TABLE)) persist();
      };
      persist().then(() => Module.removeRunDependency('table'));
    });
  }

  function download() {
    const bytes = Module.FS.readFile(`${FOLDER}/${TABLE}`);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
    link.download = TABLE;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }

  function tableProblem(bytes) {
    const at = Module._malloc(bytes.length + 1);
    Module.HEAPU8.set(bytes, at);
    const report = Module.UTF8ToString(Module._kk_web_table_problem(at, bytes.length));
    Module._free(at);
    return report;
  }

  // Through the load's own reading: a table it would stop at is refused and
  // the stored one stays. A table taken starts the game afresh with it.
  async function upload(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const problem = tableProblem(bytes);
    if (problem) {
      say(`${problem} The table was not taken.`);
      return;
    }
    Module.FS.writeFile(`${FOLDER}/${TABLE}`, bytes);
    await persist();
    location.reload();
  }

  // --- The program's end

  async function end(statusCode) {
    running = false;
    showGraphics(false);
    await persist();
    page.exitStatus = statusCode;
    say(`The game has ended (exit status ${statusCode}). Reload the page to play again.`);
  }

  // --- Wiring

  function refocus() {
    stage.focus();
  }

  // The program's exit unwinds its stack as an exception: its end, no error.
  window.addEventListener('unhandledrejection', event => {
    if (event.reason && event.reason.name === 'ExitStatus') event.preventDefault();
  });
  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('resize', fitScreen);
  document.addEventListener('fullscreenchange', fitScreen);
  document.getElementById('full-screen').addEventListener('click', () => {
    toggleFullScreen();
    refocus();
  });
  document.getElementById('download').addEventListener('click', () => {
    download();
    refocus();
  });
  const uploadInput = document.getElementById('upload');
  uploadInput.addEventListener('change', () => {
    if (uploadInput.files.length > 0) upload(uploadInput.files[0]);
    uploadInput.value = '';
    refocus();
  });
  fitScreen();
  refocus();

  return {
    page, showGraphics, present, showText, sleepUntil, nextTask, waitForKey, tone,
    end, mountFolder, onRuntimeInitialized() { running = true; },
  };
})();

var Module = {
  // Before the program is compiled, so that storage and compiling overlap.
  preInit: [KK.mountFolder],
  onRuntimeInitialized: KK.onRuntimeInitialized,
};
