#!/bin/bash
# Cross-builds the Direct3D 12 back end and runs its probe under Wine on a
# private X server: the adapter is listed, device creation takes the failure
# path (Wine's D3D12 offers no ID3D12Device8), and a descriptor heap made on
# the base device interface hands out the runs the allocator promises, and
# empty command lists submitted with semaphores and a fence complete; buffers
# and a texture from the allocator layer are written, copied with barriers and
# read back; root signatures are serialised, read back through Direct3D 12's
# deserialiser and created; framebuffers are cleared and read back, with
# timestamps around the work; and the layer's interfaces over a base device
# record and submit a copy that reads back; a swap chain on a Win32 window
# presents two cleared frames and resizes.
# Exit 77 (skipped) only when wine64 or the cross compiler is absent.
set -uo pipefail
SOURCE_DIR=$1
WORK_DIR=$2
mkdir -p "$WORK_DIR"

WINE=$(command -v wine64 || true)
[ -z "$WINE" ] && [ -x /usr/lib/wine/wine64 ] && WINE=/usr/lib/wine/wine64
if [ -z "$WINE" ]; then
  echo "SKIPPED: wine64 is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || [ ! -d /usr/include/directx ]; then
  echo "SKIPPED: the mingw-w64 cross compiler or directx-headers-dev is not installed"
  exit 77
fi

fail() { echo "FAILED: $*"; exit 1; }

BUILD_DIR="$WORK_DIR/build-mingw" JOBS=2 "$SOURCE_DIR/scripts/build-d3d12.sh" >"$WORK_DIR/build.log" 2>&1 ||
  { cat "$WORK_DIR/build.log"; fail "the cross build"; }
PROBE="$WORK_DIR/build-mingw/d3d12_probe.exe"

export WINEPREFIX="$WORK_DIR/wineprefix" WINEDEBUG=-all XDG_RUNTIME_DIR="$WORK_DIR/xdg"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
run() {
  xvfb-run -a -s "-screen 0 640x480x24 -nolisten tcp" "$WINE" "$PROBE" "$@" 2>&1 | tr -d '\r'
}

# probe FLAG LINE MESSAGE...: runs the probe with FLAG (none when empty) and
# fails with MESSAGE unless some whole line of its output matches LINE.
probe() {
  local out
  out=$(run ${1:+"$1"})
  shift
  echo "$out"
  while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || fail "a line without its message: $1"
    grep -qx "$1" <<<"$out" || fail "$2"
    shift 2
  done
}
probe '' \
  'adapter: ..*' "no adapter listed" \
  'Unable to create a D3D12 device with the required features.' "no failure message" \
  'device: none' "a device was created without ID3D12Device8"
probe --heap \
  'heap: 0 10 30 0 free 24 increment [1-9][0-9]*' "descriptor heap runs" \
  'heap check: ok' "descriptor heap handles"
probe --queue \
  'queue: fence 3 next 4 semaphore 4 gpu 4' "fence and semaphore values" \
  'queue check: ok' "queue submissions"
probe --resources \
  'resources: states AC3 400 0 pool heaps 1 offsets 0 65536 width 256' "resource creation" \
  'resources: copied wrong 0 texels wrong 0 states 800 800 80 layout 2' "copies read back" \
  'resource check: ok' "resources"
probe --layout \
  'layout: root 6 views 2 4 samplers 3 5 root descriptor 5' "root indices" \
  'layout: deserialised 6 parameters 1 static samplers, mismatches 0' "serialised root signature" \
  'CreateRootSignature failed with error code 0x80070057.' "oversized root signature message" \
  'layout: oversized refused' "oversized root signature" \
  'layout check: ok' "root signatures"
probe --framebuffer \
  'framebuffer: 64x32 depth only 16x8 heaps 15 14' "framebuffer sizes and views" \
  'framebuffer: corner 0 0 255 255 middle 255 half 0 255 depths wrong 0' "clears read back" \
  'framebuffer: heaps after 16 16 timestamps 2 ordered' "views freed, timestamps" \
  'framebuffer check: ok' "framebuffers"
probe --device \
  'device: views taken 4 samples 1 raytracing 0 pipeline none' "device objects" \
  'device: copied wrong 0' "copies through the layer's interfaces" \
  'device: oversized set views 0 samplers 0 heaps kept 1' "a set that does not fit" \
  'device check: ok' "device"
probe --swapchain \
  'swap chain: 320x240 textures 2 empty 0' "swap chain creation" \
  'swap chain: presented 2 pixel 255 0 255 255' "frames cleared and presented" \
  'swap chain: resized 1 needs resize 0 320x240 state 0' "resize to the same size" \
  'swap chain check: ok' "swap chain"
echo "passed"
