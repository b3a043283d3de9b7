#!/usr/bin/env bash
# The panel package: its contents, and its maintainer scripts run against a
# scratch root (first install, upgrade over changed data, remove, purge). The
# scripts are pointed at the scratch root with MM_ROOT; a systemctl stand-in on
# PATH fails the test if they reach for the service manager there.
#
#   package_test.sh <build dir> <source dir> [<case>]
# case: package | unit (default: all)
set -euo pipefail
build=$(realpath "$1")
source_dir=$(realpath "$2")
only=${3:-all}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The package, made by CPack from the build.
make_package() {
    "${CPACK:-cpack}" --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || {
        cat "$scratch/cpack.log" >&2
        fail "cpack failed"
    }
    deb=$(ls "$scratch"/out/mouldmonitor_*.deb 2>/dev/null | head -n1)
    [ -n "$deb" ] || fail "cpack made no .deb"
}

check_contents() {
    local listing
    listing=$(dpkg-deb -c "$deb" | awk '{print $1, $NF}')
    for path in ./opt/mouldmonitor/bin/mouldmonitor \
        ./opt/mouldmonitor/share/workdir-template/PARAM.db \
        ./opt/mouldmonitor/share/workdir-template/RECORDNULL.db \
        ./opt/mouldmonitor/share/mouldmonitor/mouldmonitor.sh \
        ./lib/systemd/system/mouldmonitor.service ./etc/default/mouldmonitor; do
        grep -q " $path\$" <<<"$listing" || fail "package lacks $path"
    done
    grep -q '^-rwxr-xr-x ./opt/mouldmonitor/bin/mouldmonitor$' <<<"$listing" ||
        fail "the monitor is not executable in the package"
    # the working directory is laid out by postinst, never shipped
    if grep -q ' ./var/' <<<"$listing"; then fail "package ships files under /var"; fi
    dpkg-deb -e "$deb" "$scratch/control"
    for script in postinst prerm postrm; do
        [ -x "$scratch/control/$script" ] || fail "package lacks an executable $script"
    done
    grep -qx /etc/default/mouldmonitor "$scratch/control/conffiles" ||
        fail "the settings file is not a conffile"
    grep -q '^Package: mouldmonitor$' "$scratch/control/control" || fail "package name"
    echo "contents: ok"
}

run_script() {  # script, arguments...
    local script=$1
    shift
    MM_ROOT="$root" PATH="$scratch/fakebin:$PATH" sh "$scratch/control/$script" "$@" ||
        fail "$script $* failed"
    [ ! -e "$scratch/systemctl-called" ] || fail "$script $* called systemctl on a scratch root"
}

checksum() { (cd "$1" && find . -type f ! -name realytime.txt -print0 | sort -z | xargs -0 sha256sum); }

check_scripts() {
    root=$scratch/root
    mkdir -p "$root" "$scratch/fakebin"
    printf '#!/bin/sh\ntouch "%s"\nexit 1\n' "$scratch/systemctl-called" >"$scratch/fakebin/systemctl"
    chmod +x "$scratch/fakebin/systemctl"
    [ -d "$scratch/control" ] || dpkg-deb -e "$deb" "$scratch/control"
    dpkg-deb -x "$deb" "$root"
    local work=$root/var/lib/mouldmonitor tmpl=$root/opt/mouldmonitor/share/workdir-template

    # first install: the working directory is the template plus a record and a clock
    run_script postinst configure ""
    [ -f "$work/PARAM.db" ] && [ -w "$work/PARAM.db" ] || fail "no writable PARAM.db after install"
    [ -f "$work/RECORD.db" ] && [ -w "$work/RECORD.db" ] || fail "no writable RECORD.db after install"
    cmp -s "$work/RECORD.db" "$tmpl/RECORDNULL.db" || fail "RECORD.db is not the empty record"
    [ -s "$work/realytime.txt" ] || fail "no realytime.txt after install"
    (cd "$tmpl" && find . -type f) | while read -r f; do
        cmp -s "$tmpl/$f" "$work/$f" || fail "template file $f not laid out"
    done
    ls -A "$work" | grep -q mm-new && fail "temporary copies left behind"

    # the plant works: parameters, records, images and a parameter group change,
    # and a shipped file goes missing
    printf 'changed by the plant' >>"$work/PARAM.db"
    printf 'two cycles recorded' >>"$work/RECORD.db"
    mkdir -p "$work/images" "$work/paraGroup/mould-7"
    printf 'ng picture' >"$work/images/ng-0001.jpg"
    printf 'group' >"$work/paraGroup/mould-7/PARAM.db"
    printf '1700000000000' >"$work/realytime.txt"
    local missing
    missing=$(cd "$tmpl" && find . -type f ! -name PARAM.db ! -name 'RECORD*' | sort | head -n1)
    [ -n "$missing" ] && rm "$work/$missing"
    local before
    before=$(checksum "$work")

    # upgrade: the new version's postinst over the existing directory
    run_script prerm upgrade 2.5.0
    run_script postinst configure 2.4.0
    if [ -n "$missing" ]; then
        [ -f "$work/$missing" ] || fail "upgrade did not restore the missing $missing"
        rm "$work/$missing"
    fi
    [ "$(checksum "$work")" = "$before" ] || fail "upgrade changed the plant's data"
    [ "$(cat "$work/realytime.txt")" = 1700000000000 ] || fail "upgrade reset the clock file"

    # remove, then purge: dpkg deletes the shipped files, the data stays
    run_script prerm remove
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | while read -r f; do rm -f "$root/$f"; done
    [ ! -e "$root/opt/mouldmonitor/bin/mouldmonitor" ] || fail "shipped files not removed"
    run_script postrm remove
    run_script postrm purge
    [ "$(checksum "$work")" = "$before" ] || fail "remove or purge touched the working directory"
    echo "scripts: ok"
}

check_unit() {
    if ! command -v systemd-analyze >/dev/null 2>&1; then
        echo "unit: skipped (systemd-analyze is not installed)"
        exit 77
    fi
    mkdir -p "$scratch/unit"
    # the installed path does not exist on this machine: point it at a built one
    local monitor=$build/app/mouldmonitor
    [ -x "$monitor" ] || monitor=/bin/true
    sed "s|^ExecStart=/opt/mouldmonitor/bin/mouldmonitor|ExecStart=$monitor|" \
        "$source_dir/packaging/mouldmonitor.service" >"$scratch/unit/mouldmonitor.service"
    local out
    # verify exits 0 on settings it ignores: any message is a fault
    out=$(systemd-analyze verify --man=no "$scratch/unit/mouldmonitor.service" 2>&1) ||
        fail "systemd-analyze verify: $out"
    [ -z "$out" ] || fail "systemd-analyze verify: $out"
    local unit=$scratch/unit/mouldmonitor.service
    for line in Type=notify 'WatchdogSec=[1-9]' Restart=on-failure 'EnvironmentFile=-/etc/default/mouldmonitor'; do
        grep -q "^$line" "$unit" || fail "unit lacks $line"
    done
    grep -q '^QT_QPA_PLATFORM=\(linuxfb\|eglfs\)$' "$source_dir/packaging/mouldmonitor.default" ||
        fail "the settings file chooses no display platform"
    echo "unit: ok"
}

case $only in
package)
    make_package
    check_contents
    check_scripts
    ;;
unit) check_unit ;;
all)
    make_package
    check_contents
    check_scripts
    check_unit
    ;;
*) fail "unknown case $only" ;;
esac
