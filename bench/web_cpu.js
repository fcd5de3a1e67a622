#!/usr/bin/env node
// The page's processor time in headless Chromium while the show plays.
//
//   node bench/web_cpu.js SITE [SECONDS]
//
// Serves SITE (the web build's build-web/site) on 127.0.0.1, opens the page
// at scene2+0 and at scene5+0 (autoplay, sound on), and once the seek has
// landed measures, over SECONDS (default 20) of play, the processor time of
// each of Chromium's processes (user + system, from /proc) as a share of
// one core. Prints a table: scene, process type, per cent.
"use strict";

const fs = require("fs");
const path = require("path");
const {serve, Browser} = require("../tests/web/browser");

const TICKS = 100;  // USER_HZ

function cpuTicks(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return Number(fields[11]) + Number(fields[12]);  // utime, stime
  } catch (e) {
    return 0;
  }
}

async function measure(browser, url, seconds) {
  const page = await browser.open(url);
  await page.waitFor("window.moonvale && moonvale.state() === 'playing'", 60000, "the show playing");
  await new Promise(r => setTimeout(r, 1000));
  const procs = browser.processes();
  const before = procs.map(p => cpuTicks(p.pid));
  const t0 = Date.now();
  await new Promise(r => setTimeout(r, seconds * 1000));
  const wall = (Date.now() - t0) / 1000;
  const byType = new Map();
  procs.forEach((p, i) => {
    const share = (cpuTicks(p.pid) - before[i]) / TICKS / wall * 100;
    byType.set(p.type, (byType.get(p.type) || 0) + share);
  });
  const audio = await page.evaluate("moonvale.audio()");
  const info = await page.evaluate("moonvale.info()");
  await page.close();
  return {byType, audio, info};
}

async function main() {
  const site = path.resolve(process.argv[2] || "build-web/site");
  const seconds = Number(process.argv[3] || 20);
  const server = await serve(site);
  const browser = await Browser.launch();
  try {
    for (const scene of [2, 5]) {
      const r = await measure(browser, `${server.url}index.html#autoplay&t=scene${scene}+0`, seconds);
      for (const [type, share] of [...r.byType].sort()) {
        console.log(`scene${scene}\t${type}\t${share.toFixed(1)} %`);
      }
      console.log(`scene${scene}\t(${seconds} s to ${r.info.seconds.toFixed(1)} s of show, ${r.audio.underruns} gaps)`);
    }
  } finally {
    await browser.close();
    server.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
