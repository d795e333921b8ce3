'use strict';
// Page messages as the plug-ins build them: little-endian float32 payloads, and the meter message of the kit's
// feed ([frame ms, count, playing] then five floats a frame).
const { calls } = require('./page');

function floats(values) {
  const bytes = new Uint8Array(4 * values.length);
  const dv = new DataView(bytes.buffer);
  values.forEach((v, i) => dv.setFloat32(4 * i, v, true));
  return bytes;
}

// count frames of {gr, inRms, outRms, inPeak, outPeak} (missing fields: -120, gr 0), 4 ms each, on control tag 0.
function meterCall(frame, count, playing = true) {
  const f = Object.assign({ gr: 0, inRms: -120, outRms: -120, inPeak: -120, outPeak: -120 }, frame);
  const values = [4, count, playing ? 1 : 0];
  for (let i = 0; i < count; i++) values.push(f.gr, f.inRms, f.outRms, f.inPeak, f.outPeak);
  return calls.scmfd(0, 0, floats(values));
}

module.exports = { floats, meterCall };
