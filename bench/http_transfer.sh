#!/usr/bin/env bash
# The PC's HTTP transfers against the tools a user could pick instead, side
# by side in one run on loopback, with the same files on the same disk:
#
#   pull    DownloadTask pulling a big file from nginx   vs curl from the same nginx
#   resume  DownloadDataTask resuming it from its half   vs curl -C - from the same half
#   many    Downloader(5) pulling 10,000 files of 4 KiB  vs curl with xargs -P5
#   serve   the file server's "/download" to curl       vs nginx serving the file to curl
#
# Prints MiB/s (files/s for "many") for both, the ratio PC / reference, the
# PC process's peak RSS (VmHWM) at the big size and at a small one (flat in
# the file's size), and checks that every pulled or served copy hashes like
# the source. Never a pass/fail test.
#
# usage: bench/http_transfer.sh [build-dir]
#   SIZE_MIB     the big file (default 2048; lowered when the disk is short)
#   SMALL_COUNT  files for "many" (default 10000)
#   ROUNDS       runs of each timed pair, the median is printed (default 3)
#   WORK         where the files go (default /tmp)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bin=$build/bench/bench_http_transfer
size_mib=${SIZE_MIB:-2048}
small_count=${SMALL_COUNT:-10000}
rounds=${ROUNDS:-3}

[[ -x $bin ]] || { echo "build first: $bin is missing" >&2; exit 2; }

# The reference tools, from Debian.
missing=()
command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]] || missing+=(nginx-light)
command -v curl >/dev/null || missing+=(curl)
command -v python3 >/dev/null || missing+=(python3)
if ((${#missing[@]})); then
  echo "installing ${missing[*]}"
  SUDO=; [[ $(id -u) -eq 0 ]] || SUDO=sudo
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
fi
NGINX=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d "${WORK:-/tmp}/http-bench.XXXXXX")
chmod 755 "$work" # nginx workers read the files as an unprivileged user
nginx_pid=
cleanup() {
  [[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Room for the source and two copies, with a margin.
avail_mib=$(( $(df -Pk "$work" | awk 'NR==2 {print $4}') / 1024 ))
if (( avail_mib < size_mib * 3 + 1024 )); then
  size_mib=$(( (avail_mib - 1024) / 3 ))
  (( size_mib >= 64 )) || { echo "not enough disk in $work" >&2; exit 2; }
  echo "disk is short: the big file is ${size_mib} MiB"
fi

www=$work/www
mkdir -p "$www/small" "$work/many-pc" "$work/many-curl" "$work/nginx-tmp"
echo "making ${size_mib} MiB and ${small_count} x 4 KiB files in $work"
head -c $((size_mib * 1024 * 1024)) /dev/urandom > "$www/big.bin"
head -c $((64 * 1024 * 1024)) /dev/urandom > "$www/small64.bin"
python3 - "$www/small" "$small_count" <<'EOF'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    with open(os.path.join(folder, str(i)), "wb") as f:
        f.write(os.urandom(4096))
EOF
big_sum=$(sha256sum < "$www/big.bin" | cut -d' ' -f1)

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/nginx.conf" <<EOF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_timeout 65;
  client_body_temp_path $work/nginx-tmp/body;
  proxy_temp_path $work/nginx-tmp/proxy;
  fastcgi_temp_path $work/nginx-tmp/fastcgi;
  uwsgi_temp_path $work/nginx-tmp/uwsgi;
  scgi_temp_path $work/nginx-tmp/scgi;
  server { listen 127.0.0.1:$port; root $www; }
}
EOF
"$NGINX" -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/small/0" && break; sleep 0.1; done
base=http://127.0.0.1:$port

field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p"; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
rate() { awk -v b="$1" -v s="$2" 'BEGIN {printf "%.1f", b / 1048576 / s}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN {printf "%.3f", b - a}'; }
check() { # name file
  local sum; sum=$(sha256sum < "$2" | cut -d' ' -f1)
  [[ $sum == "$big_sum" ]] && echo "  $1: byte-identical (sha256)" || echo "  $1: DIFFERS from the source"
}
bytes=$((size_mib * 1024 * 1024))
half=$((bytes / 2))
results=()
report() { # label pc ref unit hwm
  local line; line=$(printf "%-8s PC %9s %s   reference %9s %s   ratio %s" "$1" "$2" "$4" "$3" "$4" "$(ratio "$2" "$3")")
  [[ -n ${5:-} ]] && line+="   PC VmHWM ${5} MiB"
  results+=("$line"); echo "$line"
}

echo "== pull: DownloadTask vs curl, ${size_mib} MiB"
pc=(); ref=(); hwm=0
for _ in $(seq "$rounds"); do
  rm -f "$work/out-pc" "$work/out-curl"
  out=$("$bin" pull "$base/big.bin" "$work/out-pc")
  pc+=("$(rate "$bytes" "$(echo "$out" | field seconds)")")
  hwm=$(echo "$out" | field vmhwm_kib)
  t=$(now); curl -s -o "$work/out-curl" "$base/big.bin"; ref+=("$(rate "$bytes" "$(since "$t")")")
done
check "DownloadTask copy" "$work/out-pc"
rm -f "$work/out-pc" "$work/out-curl"
small_hwm=$("$bin" pull "$base/small64.bin" "$work/out-pc" | field vmhwm_kib)
rm -f "$work/out-pc"
report pull "$(printf '%s\n' "${pc[@]}" | median)" "$(printf '%s\n' "${ref[@]}" | median)" MiB/s "$((hwm / 1024)) (64 MiB file: $((small_hwm / 1024)))"

echo "== resume: DownloadDataTask vs curl -C -, from ${half} bytes"
pc=(); ref=()
for _ in $(seq "$rounds"); do
  head -c "$half" "$www/big.bin" > "$work/out-pc"
  out=$("$bin" resume "$base/big.bin" "$work/out-pc")
  pc+=("$(rate $((bytes - half)) "$(echo "$out" | field seconds)")")
  hwm=$(echo "$out" | field vmhwm_kib)
  head -c "$half" "$www/big.bin" > "$work/out-curl"
  t=$(now); curl -s -C - -o "$work/out-curl" "$base/big.bin"; ref+=("$(rate $((bytes - half)) "$(since "$t")")")
done
check "DownloadDataTask copy" "$work/out-pc"
check "curl copy" "$work/out-curl"
rm -f "$work/out-pc" "$work/out-curl"
report resume "$(printf '%s\n' "${pc[@]}" | median)" "$(printf '%s\n' "${ref[@]}" | median)" MiB/s "$((hwm / 1024))"

echo "== many: Downloader(5) vs curl with xargs -P5, ${small_count} x 4 KiB"
pc=(); ref=()
for _ in $(seq "$rounds"); do
  rm -rf "$work/many-pc" "$work/many-curl"; mkdir -p "$work/many-pc" "$work/many-curl"
  out=$("$bin" many "$base/small" "$small_count" "$work/many-pc")
  pc+=("$(awk -v n="$small_count" -v s="$(echo "$out" | field seconds)" 'BEGIN {printf "%.0f", n / s}')")
  hwm=$(echo "$out" | field vmhwm_kib)
  t=$(now)
  seq 0 $((small_count - 1)) | xargs -P5 -I{} curl -s -o "$work/many-curl/{}" "$base/small/{}"
  ref+=("$(awk -v n="$small_count" -v s="$(since "$t")" 'BEGIN {printf "%.0f", n / s}')")
done
if diff -rq "$www/small" "$work/many-pc" >/dev/null; then echo "  Downloader copies: identical"; else echo "  Downloader copies: DIFFER"; fi
rm -rf "$work/many-pc" "$work/many-curl"
report many "$(printf '%s\n' "${pc[@]}" | median)" "$(printf '%s\n' "${ref[@]}" | median)" files/s "$((hwm / 1024))"

echo "== serve: the file server (/download) vs nginx, ${size_mib} MiB to curl"
"$bin" serve "$www/big.bin" $((rounds + 1)) > "$work/server.out" 2>/dev/null &
server_pid=$!
for _ in $(seq 100); do grep -q '^recordid ' "$work/server.out" && break; sleep 0.05; done
pc_port=$(sed -n 's/^port //p' "$work/server.out")
record_id=$(sed -n 's/^recordid //p' "$work/server.out")
pc_url="http://127.0.0.1:$pc_port/download?recordid=$record_id&metadatatype=file&filetype=raw&msgid=$record_id"
pc=(); ref=()
for _ in $(seq "$rounds"); do
  pc+=("$(curl -s -o /dev/null -w '%{speed_download}' "$pc_url" | awk '{printf "%.1f", $1 / 1048576}')")
  ref+=("$(curl -s -o /dev/null -w '%{speed_download}' "$base/big.bin" | awk '{printf "%.1f", $1 / 1048576}')")
done
served_sum=$(curl -s "$pc_url" | sha256sum | cut -d' ' -f1)
[[ $served_sum == "$big_sum" ]] && echo "  served copy: byte-identical (sha256)" || echo "  served copy: DIFFERS"
wait "$server_pid" || true
server_line=$(grep vmhwm_kib "$work/server.out" || true)
report serve "$(printf '%s\n' "${pc[@]}" | median)" "$(printf '%s\n' "${ref[@]}" | median)" MiB/s "$(( $(echo "$server_line" | field vmhwm_kib) / 1024 ))"

echo
echo "== summary (${size_mib} MiB, ${small_count} small files, median of ${rounds})"
printf '%s\n' "${results[@]}"
