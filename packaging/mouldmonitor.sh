# Shared by the maintainer scripts of the mould monitor package (sourced).
#
# MM_ROOT: the root the package is installed under; empty on a panel. A test
# points it at a scratch directory: nothing outside it is touched then, and the
# service manager is left alone.
MM_ROOT="${MM_ROOT:-}"
MM_PREFIX="$MM_ROOT/opt/mouldmonitor"
MM_TEMPLATE="$MM_PREFIX/share/workdir-template"
MM_WORKDIR="$MM_ROOT/var/lib/mouldmonitor"

# True on a real installation booted with systemd.
mm_systemd() {
    [ -z "$MM_ROOT" ] && [ -d /run/systemd/system ] && command -v systemctl >/dev/null 2>&1
}

# Copies what the working directory lacks from the template; an existing file
# (databases, records, images, parameter groups) is never replaced.
mm_layout_workdir() {
    mkdir -p "$MM_WORKDIR"
    (cd "$MM_TEMPLATE" && find . -mindepth 1 -print) | while IFS= read -r entry; do
        source_entry="$MM_TEMPLATE/$entry"
        target="$MM_WORKDIR/$entry"
        if [ -d "$source_entry" ] && [ ! -L "$source_entry" ]; then
            [ -e "$target" ] || mkdir -p "$target"
        elif [ ! -e "$target" ] && [ ! -L "$target" ]; then
            cp -p "$source_entry" "$target.mm-new"
            chmod u+w "$target.mm-new"
            mv "$target.mm-new" "$target"
        fi
    done
    # the operation record starts from the empty one
    if [ ! -e "$MM_WORKDIR/RECORD.db" ] && [ -e "$MM_WORKDIR/RECORDNULL.db" ]; then
        cp "$MM_WORKDIR/RECORDNULL.db" "$MM_WORKDIR/RECORD.db.mm-new"
        chmod u+w "$MM_WORKDIR/RECORD.db.mm-new"
        mv "$MM_WORKDIR/RECORD.db.mm-new" "$MM_WORKDIR/RECORD.db"
    fi
    # the time guard's last known time
    if [ ! -e "$MM_WORKDIR/realytime.txt" ]; then
        printf '%s' "$(date +%s%3N)" >"$MM_WORKDIR/realytime.txt"
    fi
}
