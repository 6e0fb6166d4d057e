#!/usr/bin/env bash
# Builds the Debian package from BUILD_DIR (default: build) and checks it as a user
# would meet it, without touching this machine's installed packages:
#  - the control data (dependencies found by dpkg-shlibdeps) and the file list;
#  - the programs built with Debian's hardening flags (stack protector, _FORTIFY_SOURCE,
#    PIE, full RELRO): lintian's hardening tags and the programs' own symbols and headers;
#  - lintian: no errors and no warnings;
#  - the desktop entry opens the USB bus; the simulator is its own action;
#  - the package unpacked into a scratch root: --version with no display, then a
#    short lot run on the simulator with a scratch HOME: the catalogue copied from
#    the package lands in the per-user folder, the simulated lot's record in its
#    Simulation folder.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
fail() { echo "check-package: $*" >&2; exit 1; }

rm -f "$BUILD_DIR"/velantis-tool_*.deb
# The package is built hardened (VT_HARDEN, CMakeLists.txt).
cmake -S . -B "$BUILD_DIR" -DVT_HARDEN=ON >/dev/null
cmake --build "$BUILD_DIR" --target package >"$BUILD_DIR/cpack.log" 2>&1 || { cat "$BUILD_DIR/cpack.log"; fail "cpack failed"; }
debs=("$BUILD_DIR"/velantis-tool_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one velantis-tool_<version>_<arch>.deb in $BUILD_DIR"
deb="${debs[0]}"
echo "check-package: $deb"

depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libqt6widgets6 libqt6charts6 libqt6multimedia6 libhidapi-hidraw0 libjsoncpp25 libudev1; do
  [[ "$depends" == *"$lib "* ]] || fail "Depends lacks $lib: $depends"
done
contents="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for f in ./usr/bin/velantis-tool ./usr/bin/velantis-cli ./usr/bin/make-driver-image ./usr/share/velantis-tool/Driver.kv \
         ./usr/lib/udev/rules.d/70-velantis-kvprog.rules ./usr/share/applications/com.korvani.VelantisTool.desktop \
         ./usr/share/metainfo/com.korvani.VelantisTool.metainfo.xml; do
  grep -qxF "$f" <<<"$contents" || fail "$f is not in the package"
done
postinst="$(dpkg-deb -I "$deb" postinst)" || fail "the package has no postinst"
[[ "$postinst" == *"udevadm control --reload-rules"* ]] || fail "the postinst does not reload the udev rules"

lintian --allow-root --fail-on error,warning "$deb"
# lintian reports missing hardening as information only: any hardening tag fails the check.
hardening="$(lintian --allow-root --display-info --tags \
  hardening-no-fortify-functions,hardening-no-relro,hardening-no-bindnow,hardening-no-pie "$deb" || true)"
[ -z "$hardening" ] || fail "lintian's hardening check: $hardening"

scratch="$BUILD_DIR/package-check"
rm -rf "$scratch"
mkdir -p "$scratch/home"
dpkg-deb -x "$deb" "$scratch/root"
# The tool itself: its canaries and fortified calls (lintian judges both programs' fortified calls above).
syms="$(readelf --dyn-syms -W "$scratch/root/usr/bin/velantis-tool")"
grep -q '__stack_chk_fail' <<<"$syms" || fail "velantis-tool is built without the stack protector"
# grep -c reads all its input: a grep -q that stops early would break the pipe (and pipefail).
fortified="$(grep -v '__stack_chk' <<<"$syms" | grep -cE '__[a-z0-9_]+_chk@' || true)"
[ "${fortified:-0}" -gt 0 ] || fail "velantis-tool is built without _FORTIFY_SOURCE"
for program in velantis-tool velantis-cli make-driver-image; do
  bin="$scratch/root/usr/bin/$program"
  readelf -h "$bin" | grep -q 'Type:.*DYN' || fail "$program is not a position-independent executable"
  readelf -lW "$bin" | grep -q 'GNU_RELRO' || fail "$program has no RELRO segment"
  readelf -dW "$bin" | grep -qE 'BIND_NOW|FLAGS.*NOW' || fail "$program is not linked with -z now"
done
echo "check-package: the programs are hardened (stack protector, _FORTIFY_SOURCE, PIE, full RELRO)"

desktop="$scratch/root/usr/share/applications/com.korvani.VelantisTool.desktop"
[ "$(grep '^Exec=' "$desktop")" = $'Exec=velantis-tool\nExec=velantis-tool --simulate' ] \
  || fail "the desktop entry must run velantis-tool on the USB bus and offer the simulator as an action: $(grep '^Exec=' "$desktop")"
grep -qx 'Name=Velantis Tool (Simulator)' "$desktop" || fail "the desktop entry has no \"Velantis Tool (Simulator)\" action"

tool="$scratch/root/usr/bin/velantis-tool"
version="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tool" --version)"
[[ "$version" == "Velantis Tool "* ]] || fail "--version gave: $version"
echo "check-package: $version"

home="$(cd "$scratch/home" && pwd)"
(cd "$scratch" && env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" QT_QPA_PLATFORM=offscreen \
   QT_LOGGING_RULES="qt.multimedia*=false" "$PWD/root/usr/bin/velantis-tool" \
   --scenario "$OLDPWD/tests/package/installed-lot.txt") >"$scratch/run.log" 2>&1 \
  || { cat "$scratch/run.log"; fail "the scenario failed on the unpacked package"; }
data="$home/.local/share/Korvani_USBConfigure/Velantis Tool"
[ -f "$data/Driver.kv" ] && [ -d "$data/Default" ] && [ -d "$data/Media" ] \
  || fail "the per-user folder $data did not get the shipped data"
cmp -s "$data/Driver.kv" "$scratch/root/usr/share/velantis-tool/Driver.kv" || fail "Driver.kv differs from the shipped one"
# A run on the simulator keeps its records apart from real drivers' ones: in the Simulation folder.
sim="$data/Simulation"
[ -f "$sim/Driver.kv" ] || fail "the simulated run's folder $sim did not get the catalogue"
records="$(find "$sim" -name '*.csv' | wc -l)"
[ "$records" -ge 1 ] || fail "no lot record in $sim"
outside="$(find "$data" -path "$sim" -prune -o -name '*.csv' -print)"
[ -z "$outside" ] || fail "the simulated run wrote records outside $sim: $outside"
grep -q "Data folder: $sim (per-user folder)" "$scratch/scenario-out/event-log.txt" \
  || fail "the event log does not name the simulated run's folder"
echo "check-package: the unpacked tool ran a simulated lot into $sim ($records lot record file(s))"

# The command line on the unpacked package: a simulated lot into the same Simulation folder, no display.
cat >"$scratch/lot.json" <<'JSON'
{ "CurveSel" : 0, "DimtoOFF" : 1, "DriverOffThreshold_x10mV" : 70, "DriverOnThreshold_x10mV" : 80,
  "MaxDimmerThreshold_x10mV" : 870, "MinDimmerThreshold_x10mV" : 120, "MinOutputPercent" : 10,
  "ModelName" : "KV-040W-4W", "OutputCurrent_x1mA[0]" : 500, "OutputCurrent_x1mA[1]" : 500, "PowerID" : 1 }
JSON
(cd "$scratch" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" \
   "$PWD/root/usr/bin/velantis-cli" lot --config "$PWD/lot.json" --quantity 2 --simulate --poll-ms 20) \
  >"$scratch/cli.log" 2>&1 || { cat "$scratch/cli.log"; fail "velantis-cli failed on the unpacked package"; }
find "$sim/KV-040W-4W" -name '*Lot Programming Recoder.csv' | grep -q . \
  || fail "velantis-cli wrote no lot record into $sim"
outside="$(find "$data" -path "$sim" -prune -o -name '*.csv' -print)"
[ -z "$outside" ] || fail "velantis-cli --simulate wrote records outside $sim: $outside"
echo "check-package: the unpacked velantis-cli ran a simulated lot of 2 into $sim"
