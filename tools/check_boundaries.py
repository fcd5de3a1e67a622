#!/usr/bin/env python3
"""Checks that every #include keeps to the layers of docs/LAYOUT.md.

Each source file belongs to a layer by its folder. A quoted include is
resolved as the compiler does (the including file's folder first, then the
include roots src/, src/demo/ and tools/) and the layer of the file it
reaches must be one the including layer may use:

  pc         the virtual PC: only itself
  demo       only its own headers and pc/dos.h
  capture    pc, capture
  run        pc, capture, run
  window     pc, capture, run, window (its SDL-free logic)
  window/sdl pc, capture, run, window, window/sdl
  web        pc, capture, run, web; of the demo only its entry point, and the
             built-in asset table (the browser's program, beside app)
  app        everything above but web and the demo, of which only its entry point
  tools      pc, capture, their own folder, the asset generator, the built-in
             asset table; moonvale-tool also the demo's file decoders
  tests, bench, fuzz: anything but SDL (they look inside on purpose)

Angle includes: the demo may use only the C++ standard library; SDL is
included only under src/host/window/sdl/, libpng and libsamplerate only in
src/host/capture/, emscripten's headers only under src/host/web/. An include that resolves nowhere is an error too, so that
a moved header cannot slip past. Prints every violation with its file and
line and exits 1 when there is one.

  check_boundaries.py [ROOT]     check the tree at ROOT (default: this repo)
  check_boundaries.py --self-test
                                 plant one forbidden include of each kind in a
                                 scratch copy of a small tree and check that
                                 every one is caught and the clean tree passes
"""

import os
import re
import shutil
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_DIRS = ("src", "tools", "tests", "bench", "fuzz")
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc")
INCLUDE_ROOTS = ("src", "src/demo", "tools")

ENTRY_POINT = "src/demo/driver/demo_main.h"
BUILTIN_ASSETS = "src/app/builtin_assets.h"
# What moonvale-tool reads the demo's files with: it shows what the demo
# makes of a picture, a song or a model, so it calls the demo's decoders.
DECODERS = {
    "src/demo/gfx/pcx.h",
    "src/demo/music/music.h",
    "src/demo/obj/model.h",
    "src/demo/obj/obj_loader.h",
    "src/demo/driver/picture_files.h",
}

ALLOWED = {
    "pc": {"pc"},
    "demo": {"demo"},
    "capture": {"pc", "capture"},
    "run": {"pc", "capture", "run"},
    "window": {"pc", "capture", "run", "window"},
    "window/sdl": {"pc", "capture", "run", "window", "window/sdl"},
    "web": {"pc", "capture", "run", "web"},
    "app": {"pc", "capture", "run", "window", "window/sdl", "app"},
    "tools/moonvale_tool": {"pc", "capture", "tools/moonvale_tool", "tools/assetgen"},
    "tools/assetgen": {"pc", "capture", "tools/assetgen"},
    "tools/fontconv": {"tools/fontconv"},
}
FREE = {"tests", "bench", "fuzz"}

# Angle includes allowed only in one layer.
LIBRARY_HOME = [
    (re.compile(r"^SDL"), {"window/sdl"}, "SDL is included only under src/host/window/sdl/"),
    (re.compile(r"^png\.h$"), {"capture"}, "libpng is included only in src/host/capture/"),
    (re.compile(r"^samplerate\.h$"), {"capture"}, "libsamplerate is included only in src/host/capture/"),
    (re.compile(r"^emscripten"), {"web"}, "emscripten is included only under src/host/web/"),
]

STD_HEADERS = set("""
algorithm any array atomic barrier bit bitset cassert ccomplex cctype cerrno cfenv cfloat
charconv chrono cinttypes ciso646 climits clocale cmath codecvt compare complex concepts
condition_variable coroutine csetjmp csignal cstdarg cstdbool cstddef cstdint cstdio cstdlib
cstring ctgmath ctime cuchar cwchar cwctype deque exception execution filesystem format
forward_list fstream functional future initializer_list iomanip ios iosfwd iostream istream
iterator latch limits list locale map memory memory_resource mutex new numbers numeric optional
ostream queue random ranges ratio regex scoped_allocator semaphore set shared_mutex source_location
span sstream stack stdexcept stop_token streambuf string string_view syncstream system_error
thread tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant
vector version
""".split())


def layer_of(rel):
    """The layer a repository path belongs to, or None for files outside them."""
    parts = rel.split("/")
    if parts[0] == "src" and len(parts) > 2:
        if parts[1] in ("pc", "demo", "app"):
            return parts[1]
        if parts[1] == "host" and len(parts) > 3:
            if parts[2] == "window" and parts[3] == "sdl" and len(parts) > 4:
                return "window/sdl"
            return parts[2]
    if parts[0] == "tools" and len(parts) > 2:
        return "tools/" + parts[1]
    if parts[0] in FREE:
        return parts[0]
    return None


def resolve(root, including_rel, target):
    """The repository path a quoted include reaches, or None."""
    here = os.path.dirname(including_rel)
    for base in (here,) + INCLUDE_ROOTS:
        candidate = os.path.normpath(os.path.join(base, target))
        if not candidate.startswith("..") and os.path.isfile(os.path.join(root, candidate)):
            return candidate.replace(os.sep, "/")
    return None


def may_reach(layer, reached_rel):
    to = layer_of(reached_rel)
    if layer in FREE:
        return True
    if layer == "demo" and reached_rel == "src/pc/dos.h":
        return True
    if layer in ("app", "web") and reached_rel == ENTRY_POINT:
        return True
    if (layer.startswith("tools/") or layer == "web") and reached_rel == BUILTIN_ASSETS:
        return True
    if layer == "tools/moonvale_tool" and reached_rel in DECODERS:
        return True
    return to in ALLOWED.get(layer, set())


def check_file(root, rel, problems):
    layer = layer_of(rel)
    if layer is None:
        return
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, target = m.groups()
            where = f"{rel}:{number}: #include {kind}{target}{'>' if kind == '<' else kind}"
            if kind == "<":
                misplaced = [rule for pattern, homes, rule in LIBRARY_HOME
                             if pattern.search(target) and layer not in homes and (layer not in FREE or homes == {"window/sdl"})]
                if not misplaced and layer == "demo" and target not in STD_HEADERS:
                    misplaced.append("the demo includes only the standard library, pc/dos.h and its own headers")
                problems.extend(f"{where}: {rule}" for rule in misplaced)
                continue
            if target.startswith("SDL"):
                problems.append(f"{where}: SDL is included only under src/host/window/sdl/")
                continue
            if layer in FREE:
                continue
            reached = resolve(root, rel, target)
            if reached is None:
                problems.append(f"{where}: reaches no file of the tree")
            elif not may_reach(layer, reached):
                problems.append(f"{where}: the {layer} layer may not include {reached} ({layer_of(reached) or 'outside the layers'})")


def check_tree(root):
    problems = []
    for top in SOURCE_DIRS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            for name in sorted(files):
                if name.endswith(SOURCE_EXT):
                    rel = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                    check_file(root, rel, problems)
    return problems


def self_test():
    """Plants one forbidden include of each kind and checks each is caught."""
    def inc(target):  # an include line (spelt in two pieces, so no grep takes it for one)
        return "#" + "include " + target + "\n"

    clean = {
        "src/pc/dos.h": inc("<cstdint>"),
        "src/pc/machine.h": inc('"pc/dos.h"'),
        "src/demo/driver/demo_main.h": inc('"pc/dos.h"'),
        "src/demo/gfx/pcx.h": inc("<cstdint>") + inc('"pc/dos.h"'),
        "src/demo/gfx/pcx.cpp": inc('"gfx/pcx.h"') + inc("<cstring>"),
        "src/host/capture/png_writer.cpp": inc("<png.h>"),
        "src/host/run/show.h": inc('"host/capture/png_writer.cpp"') + inc('"pc/machine.h"'),
        "src/host/window/pacer.h": inc('"host/run/show.h"'),
        "src/host/window/sdl/window.cpp": inc("<SDL.h>") + inc('"host/window/pacer.h"'),
        "src/app/app.cpp": inc('"demo/driver/demo_main.h"') + inc('"host/window/pacer.h"'),
        "tools/moonvale_tool/pcx_command.cpp": inc('"gfx/pcx.h"') + inc('"app/builtin_assets.h"'),
        "src/app/builtin_assets.h": inc('"pc/dos.h"'),
        "src/host/web/web_main.cpp": inc("<emscripten.h>") + inc('"demo/driver/demo_main.h"') +
                                     inc('"app/builtin_assets.h"') + inc('"host/run/show.h"'),
        "tests/demo/gfx/pcx_test.cpp": inc('"gfx/pcx.h"') + inc('"host/run/show.h"'),
    }
    planted = [
        ("src/demo/gfx/pcx.cpp", inc('"pc/machine.h"'), "may not include src/pc/machine.h"),
        ("src/demo/gfx/pcx.cpp", inc('"host/run/show.h"'), "may not include src/host/run/show.h"),
        ("src/demo/gfx/pcx.cpp", inc("<png.h>"), "libpng"),
        ("src/demo/gfx/pcx.cpp", inc("<unistd.h>"), "only the standard library"),
        ("src/host/run/show.h", inc("<SDL2/SDL.h>"), "SDL is included only"),
        ("src/host/window/pacer.h", inc('"SDL.h"'), "SDL is included only"),
        ("tests/demo/gfx/pcx_test.cpp", inc("<SDL.h>"), "SDL is included only"),
        ("src/app/app.cpp", inc('"demo/gfx/pcx.h"'), "may not include src/demo/gfx/pcx.h"),
        ("src/host/run/show.h", inc('"demo/driver/demo_main.h"'), "may not include src/demo/driver/demo_main.h"),
        ("tools/moonvale_tool/pcx_command.cpp", inc('"driver/demo_main.h"'), "may not include src/demo/driver/demo_main.h"),
        ("src/host/capture/png_writer.cpp", inc('"host/run/show.h"'), "may not include src/host/run/show.h"),
        ("src/host/window/pacer.h", inc('"host/window/sdl/window.cpp"'), "may not include src/host/window/sdl/window.cpp"),
        ("src/pc/machine.h", inc('"app/builtin_assets.h"'), "may not include src/app/builtin_assets.h"),
        ("src/host/run/show.h", inc('"host/run/gone.h"'), "reaches no file"),
        ("src/host/web/web_main.cpp", inc('"host/window/pacer.h"'), "may not include src/host/window/pacer.h"),
        ("src/host/web/web_main.cpp", inc('"app/app.cpp"'), "may not include src/app/app.cpp"),
        ("src/host/web/web_main.cpp", inc("<SDL.h>"), "SDL is included only"),
        ("src/host/run/show.h", inc("<emscripten.h>"), "emscripten is included only"),
    ]
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        def build(extra=None):
            tree = os.path.join(scratch, "tree")
            shutil.rmtree(tree, ignore_errors=True)
            for rel, text in clean.items():
                path = os.path.join(tree, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as f:
                    f.write(text + (extra[1] if extra and extra[0] == rel else ""))
            return tree

        found = check_tree(build())
        if found:
            failures.append("the clean tree fails: " + "; ".join(found))
        for rel, line, expected in planted:
            found = check_tree(build((rel, line)))
            if len(found) != 1 or expected not in found[0]:
                failures.append(f"{line.strip()} in {rel}: expected one problem with '{expected}', got {found}")
    for f in failures:
        print("self-test: " + f)
    print(f"self-test: {len(planted) - len([f for f in failures if 'clean' not in f])} of {len(planted)} planted includes caught")
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check_tree(os.path.abspath(root))
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) cross a layer boundary (docs/LAYOUT.md)")
        return 1
    print("every include keeps to its layer")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
