// Demos on the page. One given in the address (?demo=URL, on this site) or
// dropped on the page is watched instead of played: the program asks for it
// (platform/web/demo_page.cpp) and plays it with the game's own code, the
// page's keys left out. A game played is recorded; once the program has
// ended, the page offers its demo to the site's hall of fame, whose address
// hall.json gives (empty: none).
'use strict';

const KKWatch = (() => {
  const DROPPED = 'kipinakisa-dropped-demo';
  // The longest demo the replay tool reads.
  const MAX_DEMO_BYTES = 8 << 20;
  const RECORDED = '/kipinakisa-demo.txt';
  const state = {watching: false, refused: null, sent: null};
  let demo = null;

  function say(message) {
    const status = document.getElementById('status');
    if (status) status.textContent = message;
  }

  function refuse(reason) {
    state.refused = reason;
    say(`The demo cannot be watched: ${reason}.`);
  }

  function sameSite(address) {
    try {
      return new URL(address, location.href).origin === location.origin;
    } catch {
      return false;
    }
  }

  // Before the program starts: the demo dropped, else the address's. One
  // that cannot be had is refused, and the game is played.
  function fetchDemo() {
    const dropped = sessionStorage.getItem(DROPPED);
    if (dropped !== null) {
      sessionStorage.removeItem(DROPPED);
      demo = new TextEncoder().encode(dropped);
      return;
    }
    const address = new URLSearchParams(location.search).get('demo');
    if (address === null) return;
    if (!sameSite(address)) {
      refuse('it is not on this site');
      return;
    }
    Module.addRunDependency('demo');
    fetch(address)
      .then(response => {
        if (!response.ok) throw new Error(`the site answered ${response.status}`);
        return response.arrayBuffer();
      })
      .then(bytes => {
        if (bytes.byteLength > MAX_DEMO_BYTES) throw new Error('it is too long');
        demo = new Uint8Array(bytes);
      })
      .catch(error => refuse(error.message || 'it could not be fetched'))
      .finally(() => Module.removeRunDependency('demo'));
  }

  // The program's question: the demo to watch, once.
  function takeDemo() {
    const given = demo;
    demo = null;
    return given;
  }

  // The program has read the demo and plays it.
  function watchStarts() {
    state.watching = true;
    // The demo's keys are the game's; the watcher's only start the sound.
    Module._kk_web_key = () => 0;
    say('Watching a demo. Press a key for its sound.');
  }

  async function dropped(event) {
    event.preventDefault();
    const file = event.dataTransfer.files[0];
    if (!file) return;
    if (file.size > MAX_DEMO_BYTES) {
      say('That file is too long to be a demo.');
      return;
    }
    try {
      sessionStorage.setItem(DROPPED, await file.text());
    } catch {
      say('This browser cannot keep the demo to watch it.');
      return;
    }
    location.reload();
  }

  async function hallAddress() {
    try {
      const response = await fetch('hall.json', {cache: 'no-cache'});
      if (!response.ok) return '';
      const setting = await response.json();
      return typeof setting.hall === 'string' ? setting.hall : '';
    } catch {
      return '';
    }
  }

  async function send(hall, bytes) {
    say('Sending the demo to the hall of fame...');
    try {
      const response = await fetch(new URL('api/demos', new URL(hall, location.href)), {
        method: 'POST',
        headers: {'Content-Type': 'text/plain; charset=utf-8'},
        body: bytes,
      });
      const answer = await response.json();
      state.sent = {status: response.status, answer};
      say(response.ok ? `The hall of fame keeps it: ${answer.name}, ${answer.score}, ` +
                        `place ${answer.place}.`
                      : `The hall of fame did not take it: ${answer.error}.`);
    } catch {
      state.sent = {status: 0, answer: null};
      say('The hall of fame could not be reached.');
    }
  }

  async function offerDemo() {
    if (!Module.FS.analyzePath(RECORDED).exists) return;
    const hall = await hallAddress();
    if (!hall) return;
    const bytes = Module.FS.readFile(RECORDED);
    const button = document.createElement('button');
    button.type = 'button';
    button.id = 'send-demo';
    button.textContent = 'Send the demo to the hall of fame';
    button.addEventListener('click', () => {
      button.disabled = true;
      send(hall, bytes);
    });
    (document.getElementById('bar') || document.body).append(button);
  }

  // After the page's own end of the program.
  const pageEnd = KK.end;
  KK.end = async statusCode => {
    await pageEnd(statusCode);
    if (state.watching) {
      say(`The demo has ended (exit status ${statusCode}).`);
    } else {
      await offerDemo();
    }
    state.ended = true;
  };

  document.addEventListener('dragover', event => event.preventDefault());
  document.addEventListener('drop', dropped);
  Module.preInit.push(fetchDemo);

  return {state, takeDemo, watchStarts, refuse};
})();
