// chip-worklet.js - plays the sound chip's samples on the audio thread.
//
// The page posts the chip's samples (Int16Array, mono, at the chip's rate)
// as the machine makes them; they wait in a ring until played. When the
// context runs at the chip's own rate each output frame is one chip sample;
// otherwise the samples are resampled here, linearly. Every few render
// quanta the worklet reports how many chip samples it has taken from the
// ring: the page's clock, which the machine follows. Playing starts once
// PRIME_SECONDS are queued; a ring that runs dry plays silence, counts an
// underrun (a gap) and waits to be primed again, so that a stall of the
// page is one gap rather than many clicks. A resync (a seek, a new run)
// empties the ring and starts the count afresh under a new epoch; samples
// of an older epoch are dropped.

const RING_SIZE = 1 << 19;  // about 10 s at the chip's rate
const REPORT_QUANTA = 4;
const PRIME_SECONDS = 0.1;

class ChipPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.step = options.processorOptions.chipRate / sampleRate;  // chip samples per output frame
    this.ring = new Float32Array(RING_SIZE);
    this.read = 0;
    this.write = 0;
    this.queued = 0;
    this.frac = 0;
    this.epoch = 0;
    this.consumed = 0;
    this.underruns = 0;
    this.dropped = 0;
    this.primed = false;
    this.prime = Math.round(PRIME_SECONDS * options.processorOptions.chipRate);
    this.paused = false;
    this.quanta = 0;
    this.port.onmessage = (e) => this.receive(e.data);
  }

  receive(m) {
    if (m.samples) {
      if (m.epoch === this.epoch) this.push(m.samples);
    } else if (m.resync !== undefined) {
      this.epoch = m.resync;
      this.read = this.write = this.queued = 0;
      this.frac = 0;
      this.consumed = 0;
      this.primed = false;
    } else if (m.paused !== undefined) {
      this.paused = m.paused;
    }
  }

  push(samples) {
    const n = samples.length;
    for (let i = 0; i < n; i++) {
      this.ring[this.write] = samples[i] / 32768;
      this.write = (this.write + 1) & (RING_SIZE - 1);
    }
    this.queued += n;
    if (this.queued > RING_SIZE) {
      // Never reached while the page keeps its queue short: the oldest go.
      const over = this.queued - RING_SIZE;
      this.read = (this.read + over) & (RING_SIZE - 1);
      this.queued = RING_SIZE;
      this.dropped += over;
      this.consumed += over;
    }
  }

  take() {
    this.read = (this.read + 1) & (RING_SIZE - 1);
    this.queued--;
    this.consumed++;
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let starved = false;
    if (!this.primed && this.queued >= this.prime) this.primed = true;
    if (this.paused || !this.primed) {
      out.fill(0);
    } else if (this.step === 1) {
      for (let i = 0; i < out.length; i++) {
        if (this.queued === 0) {
          out[i] = 0;
          starved = true;
          continue;
        }
        out[i] = this.ring[this.read];
        this.take();
      }
    } else {
      for (let i = 0; i < out.length; i++) {
        if (this.queued < 2) {
          out[i] = 0;
          starved = true;
          continue;
        }
        const a = this.ring[this.read];
        const b = this.ring[(this.read + 1) & (RING_SIZE - 1)];
        out[i] = a + (b - a) * this.frac;
        this.frac += this.step;
        while (this.frac >= 1 && this.queued > 0) {
          this.frac -= 1;
          this.take();
        }
      }
    }
    if (starved) {
      this.underruns++;
      this.primed = false;
    }
    if (++this.quanta % REPORT_QUANTA === 0) {
      this.port.postMessage({epoch: this.epoch, consumed: this.consumed, underruns: this.underruns,
                             dropped: this.dropped, time: currentTime});
    }
    return true;
  }
}

registerProcessor("moonvale-chip", ChipPlayer);
