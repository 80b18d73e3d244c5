// The game's screen on the page's canvas: each change drawn in the frame
// that reaches the screen nearest its time (on the page's clock, in
// milliseconds since the epoch, so that a worker's clock agrees), at the
// display's own rate, learnt from the frames' times (60 Hz until then). A
// frame is asked for only while changes wait; the page is told when the
// canvas is to show in place of the text screen, in the frame of its first
// picture. It runs in a worker of its own where the browser has one
// (page.js), or on the page.
'use strict';

// The time between the display's frames: the least time between two frames
// asked for one after the other among the latest ones, as a frame may be
// missed but none comes early.
function displayFrames() {
  const KEPT = 16;
  const LEAST_MS = 1000 / 360;
  const MOST_MS = 1000 / 24;
  const apart = [];
  let frameMs = 1000 / 60;
  let previous = null;
  return {
    frameMs(frameTime) {
      if (previous !== null) {
        const ms = frameTime - previous;
        if (ms >= LEAST_MS && ms <= MOST_MS) {
          apart.push(ms);
          if (apart.length > KEPT) apart.shift();
          frameMs = Math.min(...apart);
        }
      }
      previous = frameTime;
      return frameMs;
    },
    // The next frame is not asked for at once: the time to it says nothing.
    pause() { previous = null; },
    last: () => frameMs,
  };
}

function screenDrawer(canvas, tell) {
  const context = canvas.getContext('2d', {alpha: false});
  const waiting = [];
  let frameAsked = false;
  let reporting = false;
  const frameRate = displayFrames();
  const askFrame = typeof requestAnimationFrame === 'function'
    ? requestAnimationFrame
    : draw => setTimeout(() => draw(performance.now()), frameRate.last());

  // `frameTime`: when the frame began, or the time now for a timer's call.
  function drawDue(frameTime, isFrame = true) {
    frameAsked = false;
    if (!isFrame) frameRate.pause();
    const frameMs = isFrame ? frameRate.frameMs(frameTime) : frameRate.last();
    // A frame begun is on the screen a frame later.
    const shownAt = performance.timeOrigin + frameTime + frameMs;
    while (waiting.length > 0 && waiting[0].at < shownAt + frameMs / 2) {
      const {x, y, width, height, pixels, at, show} = waiting.shift();
      if (show) {
        tell({show});
        continue;
      }
      context.putImageData(new ImageData(new Uint8ClampedArray(pixels), width, height), x, y);
      if (reporting) tell({at, shownAt});
    }
    if (waiting.length > 0) {
      frameFor(drawDue);
    } else {
      frameRate.pause();
    }
  }

  // A hidden canvas may be given no frames: the change that shows it comes
  // by a timer, a frame before its time.
  function frameFor(draw) {
    if (frameAsked) return;
    frameAsked = true;
    if (waiting[0].show) {
      const wait = waiting[0].at - (performance.timeOrigin + performance.now()) - frameRate.last();
      setTimeout(() => draw(performance.now(), false), Math.max(0, wait));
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
