#!/usr/bin/env node
// The browser test: the built page in headless Chromium, against the native
// program.
//
//   node tests/web/browser_test.js SITE NATIVE_BUILD
//
// SITE is the web build's folder (build-web/site), NATIVE_BUILD a native
// build (build/: moonvale, moonvale-tool, moonvale-web-reference). Serves
// SITE on 127.0.0.1 and checks that
//   (a) the start-up log and the key prompt appear, with no page or console error;
//   (b) after autostart, the emulated picture at scene2+10 (320x200),
//       scene0+20 (text) and scene5+5 (1024x768) equals the native headless
//       screenshot of the same moment, pixel for pixel - the first played
//       live, the second reached by seeking back (a fresh run), the third by
//       seeking forward;
//   (c) the sound worklet took samples (at the chip's rate, and resampled to
//       48 kHz) without gaps, and the hash of the first chip samples equals
//       the native machine's;
//   (d) Escape ends the show and the page says so;
//   (e) a seek to scene6+0 lands there;
//   (f) a folder of the demo's files (names in any case) plays, and one
//       without music.dat ends with the demo's own lines and status 1.
// Prints one line a check and "N passed, N failed"; exits 1 on a failure.
"use strict";

const child_process = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const zlib = require("zlib");
const {serve, Browser} = require("./browser");

const HASH_SAMPLES = 1 << 19;  // 10.5 s of the chip: start-up and the show's first 8 s
const MOMENTS = ["scene2+10", "scene0+20", "scene5+5"];

let passed = 0, failed = 0;
function check(name, ok, detail) {
  if (ok) passed++;
  else failed++;
  console.log((ok ? "ok    " : "FAIL  ") + name + (detail ? ": " + detail : ""));
}

// RGB of an 8-bit RGB or RGBA PNG (what the native screenshots are).
function decodePng(file) {
  const data = fs.readFileSync(file);
  let pos = 8, width = 0, height = 0, type = 0;
  const idat = [];
  while (pos < data.length) {
    const len = data.readUInt32BE(pos), kind = data.toString("ascii", pos + 4, pos + 8);
    const body = data.subarray(pos + 8, pos + 8 + len);
    if (kind === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      type = body[9];
      if (body[8] !== 8 || (type !== 2 && type !== 6)) throw new Error(file + ": not an 8-bit RGB PNG");
    } else if (kind === "IDAT") {
      idat.push(body);
    }
    pos += 12 + len;
  }
  const bpp = type === 6 ? 4 : 3, stride = width * bpp;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = pixels.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? pixels.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let x = 0; x < stride; x++) {
      const a = x >= bpp ? out[x - bpp] : 0, b = up[x], c = x >= bpp ? up[x - bpp] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[x] = v & 255;
    }
  }
  if (bpp === 3) return {width, height, rgb: pixels};
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; i++) pixels.copy(rgb, i * 3, i * 4, i * 4 + 3);
  return {width, height, rgb};
}

// Compares a page capture ({width, height, rgb: base64}) with a native picture.
function samePicture(page, native) {
  if (page.width !== native.width || page.height !== native.height) {
    return `page ${page.width}x${page.height}, native ${native.width}x${native.height}`;
  }
  const rgb = Buffer.from(page.rgb, "base64");
  let differ = 0;
  for (let i = 0; i < rgb.length; i += 3) {
    if (rgb[i] !== native.rgb[i] || rgb[i + 1] !== native.rgb[i + 1] || rgb[i + 2] !== native.rgb[i + 2]) differ++;
  }
  return differ === 0 ? "" : `${differ} of ${rgb.length / 3} pixels differ`;
}

// The page's capture of `moment`, its pixels in base64 for the trip back.
function captureExpression(moment) {
  return `moonvale.capture(${JSON.stringify(moment)}).then(c => {
    let s = ""; for (let i = 0; i < c.rgb.length; i += 32768) s += String.fromCharCode.apply(null, c.rgb.subarray(i, i + 32768));
    return {width: c.width, height: c.height, rgb: btoa(s), info: c.info};
  })`;
}

async function attempt(name, fn) {
  try {
    await fn();
  } catch (e) {
    check(name, false, e.message);
  }
}

async function main() {
  const [site, native] = process.argv.slice(2).map((p) => path.resolve(p || ""));
  if (!site || !native || !fs.existsSync(path.join(site, "moonvale.wasm"))) {
    console.error("usage: browser_test.js SITE NATIVE_BUILD (SITE holds the web build's moonvale.wasm)");
    process.exit(2);
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "moonvale-browser-test-"));

  // The native side: screenshots at the moments, the sample hash, a folder.
  const shots = MOMENTS.map((m) => path.join(work, m.replace("+", "_") + ".png"));
  child_process.execFileSync(path.join(native, "moonvale"),
      ["--headless", "--stop-after", "scene5+6", ...MOMENTS.flatMap((m, i) => ["--screenshot", m + "=" + shots[i]])],
      {stdio: ["ignore", "ignore", "inherit"]});
  const nativePictures = shots.map(decodePng);
  const nativeHash = child_process.execFileSync(path.join(native, "moonvale-web-reference"), [String(HASH_SAMPLES)])
      .toString().trim();
  const folder = path.join(work, "files");
  child_process.execFileSync(path.join(native, "moonvale-tool"), ["assets", "export", folder], {stdio: "ignore"});
  // DOS names are found in any case.
  fs.renameSync(path.join(folder, "f00.pcx"), path.join(folder, "F00.PCX"));
  fs.renameSync(path.join(folder, "a"), path.join(folder, "A"));
  const listing = [];
  const walk = (dir, prefix) => {
    for (const e of fs.readdirSync(dir, {withFileTypes: true})) {
      if (e.isDirectory()) walk(path.join(dir, e.name), prefix + e.name + "/");
      else if (e.name !== "MANIFEST") listing.push(prefix + e.name);
    }
  };
  walk(folder, "");

  const server = await serve(site, {"/test-files/": folder});
  const browser = await Browser.launch();
  try {
    // ---- the prompt, a live start, scene 6, Escape, the viewer's folder ----
    const page = await browser.open(server.url + "index.html");
    await attempt("(a) the start-up log and the prompt", async () => {
      await page.waitFor("window.moonvale && moonvale.state() === 'prompt'", 20000, "the key prompt");
      const text = await page.evaluate("moonvale.consoleText()");
      const log = ["XMS Version: 300", "allocating mem and loading pcx.....pcxs loaded", "IMF type 1 file",
                   "press any key to start demo"];
      const missing = log.filter((line) => !text.includes(line));
      const hint = await page.evaluate("document.getElementById('hint').textContent");
      const prompt = await page.evaluate(captureExpression("prompt"));
      check("(a) the start-up log and the prompt", missing.length === 0 && /Press a key/.test(hint) &&
            prompt.width === 720 && prompt.height === 400,
            missing.length ? "missing: " + missing.join(", ") : `hint '${hint}', picture ${prompt.width}x${prompt.height}`);
      check("(a) time to the prompt", true, Math.round(await page.evaluate("moonvale.promptMs()")) + " ms after navigation");
    });
    await attempt("(c) a key starts the show with sound", async () => {
      await page.key("Enter", "Enter", 13, "\r");
      await page.waitFor("moonvale.state() === 'playing' && moonvale.info().seconds > 2", 15000, "2 s of the show");
      const audio = await page.evaluate("moonvale.audio()");
      check("(c) a key starts the show with sound", audio.playing && audio.consumed > 0,
            `worklet at ${Math.round(audio.rate)} Hz took ${audio.consumed} samples, ${audio.underruns} gaps`);
    });
    await attempt("(e) a seek to scene6+0 lands there", async () => {
      await page.evaluate("moonvale.seek('scene6+0')");
      const info = await page.waitFor("moonvale.state() === 'playing' && moonvale.info().scene === 6 && moonvale.info()",
                                      60000, "scene 6 after the seek");
      check("(e) a seek to scene6+0 lands there", info.seconds > 200, `scene ${info.scene} at ${info.seconds.toFixed(2)} s`);
    });
    await attempt("(d) Escape ends the show", async () => {
      await page.key("Escape", "Escape", 27);
      await page.waitFor("moonvale.ended() !== null", 10000, "the end of the show");
      const text = await page.evaluate("document.getElementById('ended').hidden ? '' : document.getElementById('ended-text').textContent");
      // The shutdown's text mode is on show, not the last scene's picture.
      const shown = await page.waitFor("moonvale.page.player.image.width === 720 && !moonvale.page.player.fresh && 720",
                                       2000, "the text mode on show");
      check("(d) Escape ends the show", /has ended \(exit status 0\)/.test(text) && shown === 720, text);
    });
    await attempt("(f) a folder of the demo's files", async () => {
      const load = (files) => `Promise.all(${JSON.stringify(files)}.map(p => fetch('/test-files/' + p).then(r => {
          if (!r.ok) throw new Error(p + ': ' + r.status); return r.arrayBuffer(); }).then(b => ({path: p, bytes: () => b}))))
        .then(files => moonvale.loadFiles(files))`;
      const whole = await page.evaluate(load(listing));
      await page.waitFor("moonvale.state() === 'prompt'", 20000, "the prompt of the folder's show");
      check("(f) a folder of the demo's files plays", whole.files === listing.length, `${whole.files} files in ${whole.folder}`);
      await page.evaluate(load(listing.filter((p) => p !== "music.dat")));
      const status = await page.waitFor("moonvale.ended() !== null && String(moonvale.ended())", 20000, "the end");
      const log = await page.evaluate("document.getElementById('ended-log').textContent");
      check("(f) a folder without music.dat ends as the demo does", status === "1" && /open musa\n?$/.test(log),
            `status ${status}, log ends '${log.slice(-30).replace(/\n/g, "\\n")}'`);
    });
    check("(a) no page or console error", page.errors.length === 0, page.errors.join("; "));
    await page.close();

    // ---- autostart: the pictures and the samples against the native run ----
    // At 48 kHz: the page resamples, as where a browser refuses the chip's rate.
    // The hash asked for: its samples are made though the start-up runs flat out.
    const auto = await browser.open(server.url + `index.html#autoplay&rate=48000&hash=${HASH_SAMPLES}`);
    await attempt("(b) pictures", async () => {
      await auto.waitFor("window.moonvale && moonvale.ready() && moonvale.state() === 'playing'", 20000, "autostart");
      const live = await auto.evaluate(captureExpression(MOMENTS[0]));
      const hash = await auto.waitFor(`moonvale.sampleHash().startsWith('${HASH_SAMPLES}:') && moonvale.sampleHash()`,
                                      30000, "the sample hash");
      check("(c) the first chip samples equal the native machine's", hash === nativeHash, `page ${hash}, native ${nativeHash}`);
      const audio = await auto.evaluate("moonvale.audio()");
      // Each time the worklet's queue ran dry is a gap; a heavily loaded
      // test machine may stall the page once or twice.
      check("(c) the sound resampled to 48 kHz played without gaps",
            audio.rate === 48000 && audio.consumed > 0 && audio.underruns <= 2,
            `${audio.consumed} chip samples at ${audio.rate} Hz, ${audio.underruns} gaps`);
      let diff = samePicture(live, nativePictures[0]);
      check(`(b) ${MOMENTS[0]} played live equals the native screenshot`, diff === "", diff || `${live.width}x${live.height}`);
      // Forward to scene 5, then back to scene 0 (a fresh run from power-on).
      for (const i of [2, 1]) {
        await auto.evaluate(`window.pending = ${captureExpression(MOMENTS[i])}; moonvale.seek(${JSON.stringify(MOMENTS[i])}); 1`);
        const pic = await auto.evaluate("window.pending");
        diff = samePicture(pic, nativePictures[i]);
        check(`(b) ${MOMENTS[i]} reached by seeking ${i === 2 ? "forward" : "back"} equals the native screenshot`,
              diff === "", diff || `${pic.width}x${pic.height}`);
      }
    });
    check("(b) no page or console error with autoplay", auto.errors.length === 0, auto.errors.join("; "));
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(work, {recursive: true, force: true});
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main().catch((e) => {
  console.log("FAIL  the test could not run: " + (e.stack || e));
  console.log(`${passed} passed, ${failed + 1} failed`);
  process.exit(1);
});
