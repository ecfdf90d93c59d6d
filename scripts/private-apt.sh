# Sourced by the scripts that take a package's source from Debian: a private apt state in a folder of their own,
# so a source entry can be added for one run without touching the machine's apt setup. It holds the machine's own
# archives, with deb-src beside deb.
#   private_apt_state DIR   makes the state in DIR (emptied first)
#   apt_private ARGS...     apt-get with that state

private_apt_state() {
    apt_dir=$1
    rm -rf "$apt_dir"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" > "$apt_dir/sources.list.d/$(basename "$f")"
    done
    touch "$apt_dir/sources.list"
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list > "$apt_dir/sources.list"
    fi
    chmod -R a+rwX "$apt_dir" # apt downloads as its unprivileged sandbox user
}

apt_private() {
    apt-get -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/sources.list.d" \
        -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" "$@"
}
