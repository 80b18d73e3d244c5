// The game's screen on the page's canvas: each change drawn in the frame
// that reaches the screen nearest its time (on the page's clock, in
// milliseconds since the epoch, so that a worker's clock agrees). A frame is
// asked for only while changes wait; the page is told when the canvas is to
// show in place of the text screen, in the frame of its first picture. It
// runs in a worker of its own where the browser has one (page.js), or on the
// page.
'use strict';

function screenDrawer(canvas, tell) {
  const FRAME_MS = 1000 / 60;
  const context = canvas.getContext('2d', {alpha: false});
  const waiting = [];
  let frameAsked = false;
  let reporting = false;
  const askFrame = typeof requestAnimationFrame === 'function'
    ? requestAnimationFrame
    : draw => setTimeout(() => draw(performance.now()), FRAME_MS);

  function drawDue(frameTime) {
    frameAsked = false;
    // A frame begun is on the screen a frame later.
    const shownAt = performance.timeOrigin + frameTime + FRAME_MS;
    while (waiting.length > 0 && waiting[0].at < shownAt + FRAME_MS / 2) {
      const {x, y, width, height, pixels, at, show} = waiting.shift();
      if (show) {
        tell({show});
        continue;
      }
      context.putImageData(new ImageData(new Uint8ClampedArray(pixels), width, height), x, y);
      if (reporting) tell({at, shownAt});
    }
    if (waiting.length > 0) frameFor(drawDue);
  }

  // A hidden canvas may be given no frames: the change that shows it comes
  // by a timer, a frame before its time.
  function frameFor(draw) {
    if (frameAsked) return;
    frameAsked = true;
    if (waiting[0].show) {
      const wait = waiting[0].at - (performance.timeOrigin + performance.now()) - FRAME_MS;
      setTimeout(() => draw(performance.now()), Math.max(0, wait));
    } else {
      askFrame(draw);
    }
  }

  return message => {
    if (message.read) {
      const {data} = context.getImageData(0, 0, canvas.width, canvas.height);
      tell({screen: data}, [data.buffer]);
    } else if (message.report) {
      reporting = true;
    } else {
      waiting.push(message);
      frameFor(drawDue);
    }
  };
}

// In a worker: the page's canvas comes first, then the messages for it.
if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) {
  let draw = null;
  self.onmessage = ({data}) => {
    if (draw) {
      draw(data);
    } else {
      draw = screenDrawer(data.canvas, (message, moved) => self.postMessage(message, moved));
    }
  };
}
