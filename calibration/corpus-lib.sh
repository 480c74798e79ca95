# Shell functions that calibration/build-corpus.sh and calibration/build-heldout.sh share: each writes
# "$out/<class>/<kind>-<source>.bin". Sourced, with $out, $scratch, $limit and $python set.

# The first $limit bytes of standard input into a file.
cap() { head -c "$limit" >"$1"; }

# objcopy that reads every target when binutils-multiarch is installed, else the native one.
objcopy_any() {
    if command -v x86_64-linux-gnu-objcopy >/dev/null 2>&1; then
        x86_64-linux-gnu-objcopy "$@"
    else
        objcopy "$@"
    fi
}

# One section of a binary, cut to $limit bytes, as $out/CLASS/NAME.bin; nothing when either is missing.
section() {
    class=$1 name=$2 file=$3 sect=$4
    [ -f "$file" ] || return 0
    objcopy_any -O binary --only-section="$sect" "$(readlink -f "$file")" "$scratch/section" 2>/dev/null || return 0
    [ -s "$scratch/section" ] || return 0
    cap "$out/$class/$name.bin" <"$scratch/section"
}

# Code: "code/ARCH--SOURCE.bin", the architecture first, as kestrel-calibrate reads it.
code() { section code "$1--$2" "$3" .text; }

# Text in UTF-16 of both byte orders, from UTF-8 text (what iconv cannot convert is dropped).
utf16() {
    name=$1 src=$2
    iconv -c -f UTF-8 -t UTF-16LE "$src" | cap "$out/text/utf16le-$name.bin"
    iconv -c -f UTF-8 -t UTF-16BE "$src" | cap "$out/text/utf16be-$name.bin"
}

# The encodings of a binary input, as the usual tools write them.
encodings() {
    src=$1 tag=$2
    head -c $((1024 * 1024)) "$src" >"$scratch/encode-input"
    e="$scratch/encode-input"
    base64 -w 76 "$e" >"$out/encoded/base64-$tag.bin"
    basenc --base64url -w 76 "$e" >"$out/encoded/base64url-$tag.bin"
    base32 -w 76 "$e" >"$out/encoded/base32-$tag.bin"
    basenc --base16 -w 76 "$e" >"$out/encoded/hex-upper-$tag.bin"
    xxd -p "$e" >"$out/encoded/hex-lower-$tag.bin"
    od -An -tx1 -v "$e" >"$out/encoded/hex-spaced-$tag.bin"
    objcopy -I binary -O ihex "$e" "$out/encoded/ihex-$tag.bin"
    objcopy -I binary -O srec "$e" "$out/encoded/srec-$tag.bin"
    $python -c 'import sys, binascii; d = open(sys.argv[1], "rb").read()
sys.stdout.buffer.write(b"".join(binascii.b2a_uu(d[i:i + 45]) for i in range(0, len(d), 45)))' "$e" \
        >"$out/encoded/uuencode-$tag.bin"
    $python -c 'import sys, base64; sys.stdout.buffer.write(base64.a85encode(open(sys.argv[1], "rb").read(), wrapcol=75))' \
        "$e" >"$out/encoded/ascii85-$tag.bin"
}

# The compressors' output of an input at the levels given ("gzip:9 xz:6 ..."), as compressed/KIND-TAG.bin.
compressions() {
    src=$1 tag=$2 levels=$3
    for pair in $levels; do
        tool=${pair%%:*} level=${pair#*:}
        dest="$out/compressed/$tool$level-$tag.bin"
        case $tool in
        zlib) $python -c 'import sys, zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read(), int(sys.argv[1])))' \
            "$level" <"$src" >"$dest" ;;
        gzip) gzip "-$level" -n -c "$src" >"$dest" ;;
        bzip2) bzip2 "-$level" -c "$src" >"$dest" ;;
        xz) xz "-$level" -c "$src" >"$dest" ;;
        zstd) zstd -q "-$level" -c "$src" >"$dest" ;;
        lz4) lz4 -q "-$level" -c "$src" >"$dest" ;;
        brotli) brotli -q "$level" -c "$src" >"$dest" ;;
        esac
    done
}

# A SQLite database of the lines of a text file, its pages as data.
sqlite_pages() {
    src=$1 name=$2
    rm -f "$scratch/db"
    $python -c 'import sqlite3, sys
db = sqlite3.connect(sys.argv[2])
db.execute("create table lines (id integer primary key, line text, length integer)")
with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
    db.executemany("insert into lines (line, length) values (?, ?)", ((l, len(l)) for l in f))
db.execute("create index by_length on lines (length)")
db.commit()' "$src" "$scratch/db"
    cap "$out/data/sqlite-$name.bin" <"$scratch/db"
}
