#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus-seed/<target>/.

The seeds are small files made here after the fixtures of the test suite,
plus a few files of the built-in asset set (the real pictures, model and
music the program carries) when a build folder is given: its moonvale-tool
writes them out with `moonvale-tool assets export DIR` into a scratch folder
that the builtin-* seeds are read from:

    python3 fuzz/make_seeds.py [BUILD_DIR]

Input layouts are those of fuzz/entries.h: a PCX seed starts with the width
and height (16-bit little-endian) the loader is called with; an obj or model
seed is OBJ text, optionally followed by the separator and an MTL library;
an assets seed is a data folder, its files each after a "@@ NAME" line.
The files are committed; run this again only to change them.
"""

import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SEED = os.path.join(HERE, "corpus-seed")
SEPARATOR = b"\n@@mtl@@\n"


def write(target, name, data):
    folder = os.path.join(SEED, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- PCX ---------------------------------------------------------------------

def pcx_header(width, height, bytes_per_line):
    h = bytearray(128)
    h[0], h[1], h[2], h[3] = 10, 5, 1, 8
    struct.pack_into("<HHHH", h, 4, 0, 0, width - 1, height - 1)
    h[65] = 1
    struct.pack_into("<HH", h, 66, bytes_per_line, 1)
    return bytes(h)


def rle(pixels):
    out = bytearray()
    i = 0
    while i < len(pixels):
        run = 1
        while i + run < len(pixels) and run < 63 and pixels[i + run] == pixels[i]:
            run += 1
        if run > 1 or pixels[i] >= 0xC0:
            out.append(0xC0 | run)
        out.append(pixels[i])
        i += run
    return bytes(out)


def palette8(seed):
    return bytes((i * 4 + seed) & 0xFF for i in range(768))


def pcx_file(width, height, pixels, seed):
    return pcx_header(width, height, width) + rle(pixels) + b"\x0c" + palette8(seed)


def pcx_seed(name, width, height, file_bytes):
    write("pcx", name, struct.pack("<hh", width, height) + file_bytes)


SMALL_PIXELS = bytes([0x01, 0x01, 0x01, 0xC7, 0x02, 0x03, 0x03, 0x03,
                      0xFF, 0x04, 0x05, 0x06, 0x06, 0x06, 0x06, 0x06,
                      0x06, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                      0xC0, 0xC0, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12])


def pcx_seeds():
    small = pcx_file(8, 4, SMALL_PIXELS, 1)
    pcx_seed("small-8x4", 8, 4, small)
    pcx_seed("small-cut-in-palette", 8, 4, small[: len(small) - 700])
    pcx_seed("small-cut-after-run-byte", 8, 4, small[:131])
    pcx_seed("header-only", 8, 4, small[:128])
    pcx_seed("header-cut", 8, 4, small[:100])
    pcx_seed("no-file", 8, 4, b"")
    # A run that crosses the last pixel; the palette follows its value byte.
    pcx_seed("run-crosses-end", 4, 1, pcx_header(4, 1, 4) + b"\xca\x07" + b"\x0c" + palette8(3))
    # A zero-length run byte still takes its value byte.
    pcx_seed("zero-run", 2, 1, pcx_header(2, 1, 2) + b"\xc0\x55\x01\x02" + b"\x0c" + palette8(5))
    # 160 x 720: N wraps to 49664, the palette comes out of the stream.
    rows = b"".join(bytes([0x40 + (r & 0x3F)]) * 160 for r in range(720))
    pcx_seed("wrap-160x720", 160, 720, pcx_file(160, 720, rows, 7))
    # 256 x 256 is 0 pixels in 16 bits: one code, then the palette.
    pcx_seed("zero-pixels-256x256", 256, 256, pcx_header(256, 256, 256) + b"\x11" + b"\x0c" + palette8(9))
    # 65,700 bytes: only the first 164 (the size modulo 65536) are read.
    big = pcx_header(16, 2, 16) + bytes(range(32)) + b"\x0c" + palette8(11)
    big = big + bytes((i * 7) & 0xFF for i in range(65700 - len(big)))
    pcx_seed("size-wraps-65700", 16, 2, big)
    # An odd width: rows of 213 bytes, no padding.
    odd = bytes((x + y) & 0x7F for y in range(3) for x in range(213))
    pcx_seed("odd-width-213x3", 213, 3, pcx_file(213, 3, odd, 13))


# ---- Music -------------------------------------------------------------------

def dro1(hardware_type, data):
    return b"DBRAWOPL" + b"\x00\x00\x01\x00" + struct.pack("<II", 10000, len(data)) + hardware_type + data


def dro2(fmt, compression, short_code, long_code, codemap, pairs):
    return (b"DBRAWOPL" + b"\x02\x00\x00\x00" + struct.pack("<II", len(pairs) // 2, 10000) +
            bytes([0, fmt, compression, short_code, long_code, len(codemap)]) + bytes(codemap) + pairs)


def music_seeds():
    write("music", "imf0", b"\x00\x00\x00\x00" + b"\x20\x01\x07\x00" + b"\xb0\x32\x00\x01" + b"\xa0\x44\xff\xff")
    write("music", "imf1", struct.pack("<H", 12) + b"\x20\x01\x07\x00" + b"\xb0\x32\x00\x01" + b"\xa0\x44\x10\x00")
    write("music", "imf1-odd-tail", struct.pack("<H", 8) + b"\x20\x01\x07\x00" + b"\xb0\x32")
    write("music", "one-byte", b"\x01")
    write("music", "db-not-dro", b"DBRAWOPX" + b"\x20\x01\x07\x00")
    write("music", "dro-signature-only", b"DBRAWOPL")
    data = (b"\x00\x05" + b"\x01\xff\xff" + b"\x01\x10\x00" + b"\x02" + b"\x03" + b"\x20\x40" +
            b"\x04\x01\x20" + b"\x02" + b"\xb0\x32" + b"\x05\x06")
    write("music", "dro1-hw4", dro1(b"\x00\x00\x00\x00", data))
    write("music", "dro1-hw1", dro1(b"\x01", b"\x20\x01\x00\x10" + data))
    write("music", "dro1-cut-header", dro1(b"\x00\x00\x00\x00", b"")[:20])
    write("music", "dro1-cut-command", dro1(b"\x00\x00\x00\x00", b"\x04\x01"))
    codemap = [0x01, 0x20, 0x23, 0x40, 0x43, 0xB0, 0x60, 0x63, 0x80, 0x83]
    pairs = b"\x00\x20\x01\x21\x05\x32\x85\x12\x50\x09\x51\x02\x7f\x00\x8a\x01\x50\xff\x51\xff"
    write("music", "dro2", dro2(0, 0, 0x50, 0x51, codemap, pairs))
    write("music", "dro2-same-delay-codes", dro2(0, 0, 0x50, 0x50, codemap, pairs))
    write("music", "dro2-full-codemap", dro2(0, 0, 0xF0, 0xF1, list(range(255)), pairs))
    write("music", "dro2-flags", dro2(1, 0, 0x50, 0x51, codemap, pairs))
    write("music", "dro2-cut-codemap", dro2(0, 0, 0x50, 0x51, codemap, b"")[:30])
    write("music", "dro-bad-version", b"DBRAWOPL" + b"\x02\x00\x01\x00" + bytes(20))


# ---- OBJ and MTL ---------------------------------------------------------------

FUZZ_TEST_MODEL = (
    b"# damaged model\r\n"
    b"mtllib lib.mtl\n"
    b"o body\n"
    b"v 0 0 0\nv 1.5 0 -2e1\nv 0 1 0\nv -1 -1 1\nv 3.25e2 .5 7.\n"
    b"vt 0 0\nvt 1 1 0\n"
    b"vn 0 0 1\nvn 0 1 0\n"
    b"g front  \n"
    b"usemtl red\n"
    b"f 1/1/1 2/2/1 3/1/2\n"
    b"f -1//-1 -2//-2 -3//-1 -4//1\n"
    b"f 1 2 3 4 5\n"
    b"g\tback\n"
    b"f 5/2 4/1 3/2\r"
    b"s off\n")

FUZZ_TEST_LIBRARY = (
    b"newmtl red\nKa 0.1 0.2 0.3\nKd 1 0 0\nTr 0.25\nillum 2\nmap_Kd  red tex.pcx\n"
    b"newmtl blue\n\td 0.5\nbump b.pcx\nNs 10\n")

FULL_LIBRARY = (
    b"# every keyword\r\n"
    b"Kd 9 9 9\n"
    b"newmtl first\n"
    b"Ka 0.1 0.2 0.3\nKd 1 0 0\nKs 0.5 0.5 0.5\nKt 0 0 0\nKe 0.1 0 0\n"
    b"Ni 1.45\nNs 96.078431\nd 0.9\nTr 0.25\nillum 2\n"
    b"map_Ka amb.pcx\nmap_Kd  diff tex.pcx\nmap_Ks spec.pcx\nmap_Ns ns.pcx\n"
    b"map_bump bump.pcx\nmap_d alpha.pcx\nbump b2.pcx\ndisp disp.pcx\n"
    b"\tnewmtl\tsecond\n"
    b"  Kd\t0.5\t0.25\t0.125\n"
    b"kd 1 1 1\nKd0.5\n"
    b"newmtl\n"
    b"newmtl last\n")

CUBE = (
    b"mtllib cube.mtl\r\n"
    b"o cube\r\n"
    b"v -1 -1 -1\r\nv 1 -1 -1\r\nv 1 1 -1\r\nv -1 1 -1\r\n"
    b"v -1 -1 1\r\nv 1 -1 1\r\nv 1 1 1\r\nv -1 1 1\r\n"
    b"vt 0 0\r\nvt 1 0\r\nvt 1 1\r\nvt 0 1\r\n"
    b"vn 0 0 -1\r\nvn 0 0 1\r\nvn 0 -1 0\r\nvn 0 1 0\r\nvn -1 0 0\r\nvn 1 0 0\r\n"
    b"g front\r\nusemtl grey\r\n"
    b"f 1/1/1 2/2/1 3/3/1 4/4/1\r\n"
    b"f 5/1/2 8/4/2 7/3/2 6/2/2\r\n"
    b"g sides\r\n"
    b"f 1//3 5//3 6//3 2//3\r\n"
    b"f 4//4 3//4 7//4 8//4\r\n"
    b"f -8/-4/-2 -4/-3/-2 -1/-2/-2 -5/-1/-2\r\n"
    b"f 2 6 7 3\r\n"
    b"s 1\r\nl 1 2\r\nvp 0.5\r\n")

CUBE_LIBRARY = b"newmtl grey\r\nKd 0.5 0.5 0.5\r\nNs 10\r\n"

LONE_CR = (
    b"# lone carriage returns\rv 0 0 0\rv 1 0 0\rv 0 1 0\r\r   \r\t# comment\rf 1 2 3\ro \rg  two blanks\r"
    b"f 3 2 1\r\nlast line without end")

NUMBERS = (
    b"v 1e39 -1e39 -0\n"
    b"v nan inf -inf\n"
    b"v 1e-50 70000 3.25e2\n"
    b"v .5 1e 1e+\n"
    b"v 2E-2 -0.5 5.\n"
    b"v 1.5x 0e400 1e40000\n"
    b"vn 0 0 0\n"
    b"f 1//1 2//1 3//1\n"
    b"f 4 5 6\n"
    b"f 70000 -70000 0\n")

NUMBERS_LIBRARY = b"newmtl n\nKd nan inf 1e39\nNs -0\nTr 1e39\nd -1e39\nillum 70000\nNi 1e-50\n"


def obj_with(text, library=None):
    return text if library is None else text + SEPARATOR + library


def obj_seeds(target):
    write(target, "fuzz-test-model", obj_with(FUZZ_TEST_MODEL, FUZZ_TEST_LIBRARY))
    write(target, "cube", obj_with(CUBE, CUBE_LIBRARY))
    write(target, "lone-cr", LONE_CR)
    write(target, "numbers", obj_with(b"mtllib lib.mtl\n" + NUMBERS, NUMBERS_LIBRARY))
    write(target, "polygons",
          b"v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 2 0\nv 1 2 0\n"
          b"f 1 2\nf 1 2 3\nf 1 2 3 4\nf 1 2 3 4 5\nf 1 2 3 4 5 6\n")
    write(target, "bad-indices", b"v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//2 3//1\nf -4 1 2\nf 1 2 9\n")
    write(target, "degenerate", b"v 1 2 3\nv 1 2 3\nv 1 2 3\nf 1 2 3\n")
    write(target, "no-line-end", b"v 0 0 0")
    write(target, "two-mtllib", obj_with(b"mtllib a.mtl\nmtllib  lib.mtl \nv 0 0 0\n", FUZZ_TEST_LIBRARY))
    write(target, "mtllib-path", obj_with(b"mtllib .\\sub\\..\\LIB.MTL\nv 0 0 0\n", CUBE_LIBRARY))
    lines = b"".join(b"v %d %d 0\n" % (i, i * i) for i in range(330)) + b"f 1 2 3\nf 4 5 6\ng end\n#\n"
    write(target, "334-lines", lines)
    write(target, "long-line", b"v 0 0 0\ng " + b"n" * 4092 + b"\nv 1 1 1\n")
    write(target, "607-materials", obj_with(b"mtllib lib.mtl\nv 0 0 0\n", library_of(607)))
    if target == "model":
        tris = b"v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 2 1\n" + b"f 1 2 3 4 5\n" * 202
        write(target, "606-triangles", tris)
        write(target, "607-triangles", tris + b"f 1 2 3\n")
        # 65,535 bytes: too large for the model's 64 KB buffer.
        big = b"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
        while len(big) < 65535:
            line = min(4000, 65535 - len(big))
            big += b"\n" if line == 1 else b"#" + b"x" * (line - 2) + b"\n"
        write(target, "65535-bytes", big)


def library_of(count):
    return b"".join(b"newmtl m%d\nKd 0.5 0.5 0.5\n" % i for i in range(count))


def mtl_seeds():
    write("mtl", "606-materials", library_of(606))
    write("mtl", "607-materials", library_of(607))
    write("mtl", "fuzz-test-library", FUZZ_TEST_LIBRARY)
    write("mtl", "every-keyword", FULL_LIBRARY)
    write("mtl", "numbers", NUMBERS_LIBRARY)
    write("mtl", "cube", CUBE_LIBRARY)
    write("mtl", "no-newmtl", b"Kd 1 1 1\nmap_Kd x.pcx\n")
    write("mtl", "long-name", b"newmtl " + b"m" * 4095 + b"\nKd 1 0 0\n")
    write("mtl", "ctrl-z", b"newmtl a\nKd 1 0 0\n\x1anewmtl b\n")
    write("mtl", "many", b"".join(b"newmtl m%d\nKd 0.%d 0 0\n" % (i, i) for i in range(40)))


# ---- The asset checker -------------------------------------------------------

ASSET_HEADER = b"@@ "


def asset_folder(*entries):
    """The input of the assets target: (name, bytes) pairs; a name ending in
    '/' is a folder, in '|' a FIFO (their bytes are None)."""
    out = b""
    for name, data in entries:
        data = data or b""
        assert b"\n@@ " not in data, name
        out += (b"\n" if out else b"") + ASSET_HEADER + name.encode() + b"\n" + data
    return out


def imf1(records):
    body = b"".join(records)
    return struct.pack("<H", len(body)) + body


def asset_seeds():
    write("assets", "empty-folder", b"")
    tower = bytes((x // 8 + y) & 0x7F for y in range(166) for x in range(320))
    good_tower = pcx_file(320, 166, tower, 17)
    song = imf1([b"\x20\x01\x07\x00", b"\xb0\x32\x00\x01"])
    write("assets", "good-files", asset_folder(
        ("toti2.pcx", good_tower), ("music.dat", song),
        ("vazuzor.obj", b"mtllib vazuzor.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\n"),
        ("vazuzor.mtl", b"newmtl a\nKd 1 0 0\n")))
    write("assets", "bad-pictures", asset_folder(
        ("f00.pcx", good_tower[:100]),
        ("moonvale.pcx", b"\x0b" + good_tower[1:]),
        ("upscroll.pcx", good_tower),
        ("a/a00.pcx", pcx_file(320, 200, bytes(64000), 3)[:-300]),
        ("a/a01.pcx/", None),
        ("a/a02.pcx|", None),
        ("CITYBG.PCX", pcx_file(272, 160, bytes((i // 16) & 0x3F for i in range(272 * 160)), 5)),
        ("toti1.pcx", pcx_file(320, 167, bytes(320 * 167 + 500), 9))))
    # The loader would read only the first 40 bytes of this one.
    write("assets", "picture-of-65576-bytes", asset_folder(
        ("toti0.pcx", pcx_header(320, 167, 320) + bytes(65536 - 128 + 40))))
    write("assets", "bad-model-and-music", asset_folder(
        ("vazuzor.obj", b"mtllib missing.mtl\nv 0 0 0\nf 1 1 1\n"),
        ("music.dat", b"DBRAWOPL\x02\x00\x01\x00" + bytes(20))))
    # (The library name with control bytes, once printed raw, is kept in
    # corpus-regression/assets/.)
    write("assets", "music-a-folder", asset_folder(("music.dat/", None), ("vazuzor.obj", b"v 0 0 0\n")))
    write("assets", "model-without-triangles", asset_folder(
        ("vazuzor.obj", b"v 0 0 0\n"), ("music.dat", imf1([]))))
    write("assets", "model-too-large", asset_folder(
        ("vazuzor.obj", (b"#" + b"x" * 98 + b"\n") * 656), ("music.dat|", None)))
    write("assets", "names-in-other-cases", asset_folder(
        ("A/A03.PCX", good_tower), ("a/a03.pcx", good_tower[:200]), ("Vazuzor.OBJ", b"v 0 0 0\n"),
        ("MUSIC.DAT", song)))
    small = pcx_file(8, 4, SMALL_PIXELS, 1)
    write("assets", "names-refused", b"ignored\n" + asset_folder(
        ("../f00.pcx", small), ("a/../f00.pcx", small), ("/f00.pcx", small), ("f00.pcx\\x", small),
        ("f00.pcx", small), ("f00.pcx", b"taken"), ("f00.pcx/a00.pcx", b"under a file")))


def builtin_seeds(build_dir):
    tool = os.path.join(build_dir, "moonvale-tool")
    if not os.access(tool, os.X_OK):
        print("no moonvale-tool in %s: built-in seeds skipped" % build_dir, file=sys.stderr)
        return
    with tempfile.TemporaryDirectory() as assets:
        subprocess.run([tool, "assets", "export", assets], check=True)
        write_builtin_seeds(assets)


def write_builtin_seeds(assets):
    def read(name):
        with open(os.path.join(assets, name), "rb") as f:
            return f.read()

    write("music", "builtin-music.dat", read("music.dat"))
    pcx_seed("builtin-cityfa", 213, 142, read("cityfa.pcx"))
    pcx_seed("builtin-citybg", 272, 160, read("citybg.pcx"))
    pcx_seed("builtin-toti0", 320, 167, read("toti0.pcx"))
    model = read("vazuzor.obj")
    library = read("vazuzor.mtl")
    write("obj", "builtin-vazuzor", obj_with(model, library))
    write("model", "builtin-vazuzor", obj_with(model, library))
    write("mtl", "builtin-vazuzor.mtl", library)
    write("assets", "builtin-city-and-model", asset_folder(
        ("citybg.pcx", read("citybg.pcx")), ("cityfa.pcx", read("cityfa.pcx")), ("toti0.pcx", read("toti0.pcx")),
        ("vazuzor.obj", model), ("vazuzor.mtl", library)))
    write("assets", "builtin-title", asset_folder(("f00.pcx", read("f00.pcx")), ("moonvale.pcx", read("moonvale.pcx"))))
    write("assets", "builtin-music", asset_folder(("music.dat", read("music.dat")), ("a/a00.pcx", read("a/a00.pcx"))))


def main():
    pcx_seeds()
    music_seeds()
    obj_seeds("obj")
    obj_seeds("model")
    mtl_seeds()
    asset_seeds()
    if len(sys.argv) > 1:
        builtin_seeds(sys.argv[1])


if __name__ == "__main__":
    main()
