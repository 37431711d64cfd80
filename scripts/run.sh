#!/usr/bin/env bash
# Installs what is missing, builds, lays the product out as an installation
# (the launcher beside a version folder that holds the host library and its
# programs) and starts it through the launcher. Without a display it runs
# under a virtual X display (Xvfb).
#   scripts/run.sh [launcher switches: /kill, /KILL, /R]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
echo "== build"
"$root/scripts/build.sh" default

build="$root/build"
version=$(sed -n 's/^PELLANDOR_HOST_APP_VERSION:STRING=//p' "$build/CMakeCache.txt")
version=${version:-3.0.0.2}
stage="$build/run"
rm -rf "$stage"
mkdir -p "$stage/$version"
cp "$build/launcher/pellandor" "$stage/pellandor"
# libcorvina2.so: the hotspot library, which the host process loads from its folder.
for f in libpellandor.so pellandor-host pellandor-window libcorvina2.so; do
  ln -s "$build/host/bin/$f" "$stage/$version/$f"
done

echo "== starting $stage/pellandor (version folder $version)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running under a virtual X display (Xvfb); the window is not visible on this screen."
  # Xvfb has no GPU: draw with Qt Quick's software renderer.
  export QT_QUICK_BACKEND=${QT_QUICK_BACKEND:-software}
  exec xvfb-run -a -s "-screen 0 1366x768x24" "$stage/pellandor" "$@"
fi
exec "$stage/pellandor" "$@"
