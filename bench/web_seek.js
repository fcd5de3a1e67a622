#!/usr/bin/env node
// How long the page takes to start and to seek, in headless Chromium.
//
//   node bench/web_seek.js SITE [RUNS] [MOMENT]
//
// Serves SITE (the web build's build-web/site) on 127.0.0.1 and, RUNS times
// (default 5), each in a fresh page:
//   prompt   from the start of the navigation to the key prompt's line;
//   forward  a seek to MOMENT (default scene6+0) asked for 2 s into the
//            show, until the state is back to "playing", and until the
//            first picture of the moment's scene is drawn;
//   back     the same seek asked for again from there: a moment behind the
//            machine, so a fresh run from power-on.
// Prints each run's figures and the medians, in milliseconds.
"use strict";

const path = require("path");
const {serve, Browser} = require("../tests/web/browser");

// Wraps the page's state and draw callbacks so that the page itself notes
// when the seek asked for now lands and when its scene's picture is drawn.
const SEEK = (moment, scene) => `(() => {
  const page = moonvale.page, player = page.player;
  const t = {asked: performance.now(), playing: 0, picture: 0};
  if (!page.benchWrapped) {
    page.benchWrapped = true;
    const state = page.state.bind(page), draw = page.draw.bind(page);
    page.state = (s) => { state(s); if (s === "playing" && page.bench && !page.bench.playing) page.bench.playing = performance.now(); };
    page.draw = () => {
      draw();
      const b = page.bench;
      if (b && b.playing && !b.picture && player.info.scene === b.scene) b.picture = performance.now();
    };
  }
  t.scene = ${scene};
  page.bench = t;
  moonvale.seek(${JSON.stringify(moment)});
  return 1;
})()`;

async function seek(page, moment, scene) {
  await page.evaluate(SEEK(moment, scene));
  const t = await page.waitFor("moonvale.page.bench.picture && moonvale.page.bench", 60000, "the seek's picture");
  return {playing: t.playing - t.asked, picture: t.picture - t.asked};
}

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

async function main() {
  const site = path.resolve(process.argv[2] || "build-web/site");
  const runs = Number(process.argv[3] || 5);
  const moment = process.argv[4] || "scene6+0";
  const scene = Number((/^scene(\d)/.exec(moment) || [])[1] ?? -1);
  const server = await serve(site);
  const browser = await Browser.launch();
  const rows = [];
  try {
    for (let i = 0; i < runs; i++) {
      const page = await browser.open(server.url + "index.html");
      await page.waitFor("window.moonvale && moonvale.state() === 'prompt'", 30000, "the key prompt");
      const prompt = await page.evaluate("moonvale.promptMs()");
      await page.key("Enter", "Enter", 13, "\r");
      await page.waitFor("moonvale.state() === 'playing' && moonvale.info().seconds > 2", 15000, "2 s of the show");
      const forward = await seek(page, moment, scene);
      const back = await seek(page, moment, scene);
      await page.close();
      const row = {prompt, forward, back};
      rows.push(row);
      console.log(`run ${i + 1}: prompt ${prompt.toFixed(0)}  forward ${forward.playing.toFixed(0)} / ${forward.picture.toFixed(0)}` +
                  `  back ${back.playing.toFixed(0)} / ${back.picture.toFixed(0)}  (ms; seeks: to playing / to the picture)`);
    }
  } finally {
    await browser.close();
    server.close();
  }
  const m = (f) => median(rows.map(f)).toFixed(0);
  console.log(`median: prompt ${m((r) => r.prompt)} ms; seek forward to ${moment} ${m((r) => r.forward.playing)} ms ` +
              `to playing, ${m((r) => r.forward.picture)} ms to the picture; seek back ${m((r) => r.back.playing)} / ` +
              `${m((r) => r.back.picture)} ms`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
