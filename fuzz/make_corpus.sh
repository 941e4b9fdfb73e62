#!/usr/bin/env bash
# Builds the seed corpus of the fuzz targets from files the tool itself
# writes (every form, folders, multi-extent files, tapes) and from damaged
# copies of them. Usage: make_corpus.sh KELPIX_BINARY OUT_DIR
# Fails when the tool fails or a seed cannot be made, so that a replay never
# passes on a corpus that quietly lost its seeds.
set -euo pipefail
kelpix=$(realpath "$1")
out=$(realpath -m "$2")
rm -rf "$out"
mkdir -p "$out"/{open_img,open_dsk,open_tap,dskscan,catalogue}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

die() { echo "make_corpus.sh: $*" >&2; exit 1; }
# The tool reports a failed command with an "E : " line and goes on; a call
# that means to meet one error names it in ALLOWED.
k() {
  if ! "$kelpix" "$@" >log 2>&1 || grep '^E : ' log | grep -qvF "${ALLOWED:-E : none}"; then
    cat log >&2
    die "kelpix $* failed"
  fi
}
# seed TARGET NAME MODE-BYTE FILE [BYTES]: MODE-BYTE (octal escape) then FILE,
# cut to BYTES when given.
seed() {
  local target=$1 name=$2 mode=$3 file=$4 bytes=${5:-}
  [ -f "$file" ] || die "no $file for the seed $target/$name"
  { printf "$mode"; if [ -n "$bytes" ]; then head -c "$bytes" "$file"; else cat "$file"; fi; } >"$out/$target/$name"
}

# Host files to put on the disks.
printf 'hello from the host\n' >small.txt
head -c 20000 /dev/zero | tr '\0' 'x' >multi.bin          # two extents with 1024-byte units
head -c 70000 /dev/zero | tr '\0' 'y' >three.bin          # three and more extents
printf '\003\144\000\000\100' >code.bin; head -c 100 /dev/zero >>code.bin   # CODE header, 100 bytes
printf '\000\012\000\144\000\120\000' >prog.bas; head -c 100 /dev/zero >>prog.bas  # BASIC header

# three.bin is too long for a tape block: the tapes go without it.
for fmt in tos140 tos620 tos4; do
  ALLOWED='file «three.bin» too long for a tape block.' k -new "$fmt" -mkdir games 1:sub -write small.txt -write multi.bin 1:multi.bin \
    -write three.bin 2:three.bin -write code.bin 1:code.cod -write prog.bas \
    -saveas "$fmt.img" -saveas "$fmt.raw" -saveas "$fmt.dsk" -saveas "$fmt-e.edsk" -saveas "$fmt.tap"
done

# A hand-made tape: a BASIC header and its data block, a headerless block.
{
  printf '\023\000\000\000hello     \144\000\012\000\144\000'
  printf "\\x$(printf %02x $(( 0x64 ^ 0x0a ^ 0x64 ^ 0x68 ^ 0x65 ^ 0x6c ^ 0x6c ^ 0x6f ^ 0x20 ^ 0x20 ^ 0x20 ^ 0x20 ^ 0x20 )))"
  printf '\146\000\377'; head -c 100 /dev/zero; printf '\377'
  printf '\004\000\377\001\002\374'
} >hand.tap

for f in tos140 tos620 tos4; do
  seed open_img "$f-img" '\020' "$f.img"
  seed open_img "$f-raw" '\030' "$f.raw"
  seed open_img "$f-cut" '\020' "$f.img" 100000
  seed open_dsk "$f-dsk" '\020' "$f.dsk"
  seed open_dsk "$f-edsk" '\020' "$f-e.dsk"
  seed open_dsk "$f-cut" '\020' "$f.dsk" 5000
  seed open_tap "$f-tap" '\000' "$f.tap"
  seed open_tap "$f-tap-disk" '\001' "$f.tap"
  seed dskscan "$f-dsk" '' "$f.dsk"
  seed dskscan "$f-edsk" '' "$f-e.dsk"
  seed dskscan "$f-cut" '' "$f.dsk" 9000
done
# Shaped seeds: the volume of a written disk (after its system area).
dd if=tos140.raw of=vol140 bs=4096 skip=4 count=16 status=none
seed open_img shaped-140 '\000' vol140
seed open_img shaped-140-raw '\010' vol140
seed open_img shaped-140ds '\001' vol140   # double-sided files are read, never written
seed open_img shaped-4ds '\004' vol140
seed open_dsk shaped-140ds '\011' vol140
seed open_dsk shaped-140 '\000' vol140
seed catalogue cat-140 '\000' vol140
dd if=tos620.raw of=vol620 bs=4096 skip=4 count=49 status=none
seed open_img shaped-620 '\002' vol620
seed open_dsk shaped-620-edsk '\012' vol620
seed catalogue cat-620 '\001' vol620
# Damaged copies: bytes written over a valid file at an offset.
patch() {  # FILE OUT OFFSET OCTAL-ESCAPES
  [ -f "$1" ] || die "no $1 for the damaged copy $2"
  cp "$1" "$2"
  printf "$4" | dd of="$2" bs=1 seek="$3" conv=notrunc status=none
}
patch tos140-e.dsk many-blocks.dsk 48 '\377\002'        # EDSK: 510 blocks, 204 table entries
patch tos140.dsk small-tracks.dsk 50 '\000\001'         # DSK: track size 256
patch tos140.dsk tiny-tracks.dsk 50 '\020\000'          # DSK: track size below 256
patch tos140.dsk big-codes.dsk 276 '\377\377'           # size code 255, 255 sectors
patch tos140.dsk wrong-geometry.dsk 48 '\120\002'       # header says 80 x 2
for f in many-blocks small-tracks tiny-tracks big-codes wrong-geometry; do
  seed dskscan "$f" '' "$f.dsk"
  seed open_dsk "$f" '\020' "$f.dsk"
done
{ printf '\000\000'; cat hand.tap; } >empty-block.tap                  # a block of length 0
{ printf '\003\000\001\002\003'; cat hand.tap; } >custom-flag.tap      # flag 0x01
{ printf '\004\000\377\001\002\000'; } >bad-sum.tap                   # wrong checksum
{ printf '\005\000\000\003ab\000'; cat hand.tap; } >short-header.tap  # header of 3 bytes
for f in empty-block custom-flag bad-sum short-header; do seed open_tap "$f" '\000' "$f.tap"; done
# Folders that loop and units past the end of the disk, in a tos620 catalogue.
cp vol620 damaged620
printf '\201LOOPA   DIR\000\000\000\000\002' | dd of=damaged620 bs=1 seek=$((32 * 100)) conv=notrunc status=none
printf '\202LOOPB   DIR\000\000\000\000\001' | dd of=damaged620 bs=1 seek=$((32 * 101)) conv=notrunc status=none
printf '\000FAR     BIN\000\000\000\010\240\377\310' | dd of=damaged620 bs=1 seek=$((32 * 102)) conv=notrunc status=none
seed catalogue damaged-620 '\001' damaged620
seed open_tap hand '\000' hand.tap
seed open_tap hand-disk '\002' hand.tap
seed open_tap hand-cut '\000' hand.tap 30
printf '' >empty
seed open_tap empty '\000' empty
seed dskscan empty '' empty
seed catalogue empty '\000' empty
echo "seed corpus: $(find "$out" -type f | wc -l) files in $out"
