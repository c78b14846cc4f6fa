#!/usr/bin/env bash
# install_test.sh BUILD_DIR DRIVER DEMO_SERVICE
# Installs the build into a scratch prefix, validates the desktop entries and metainfo, and runs the
# installed programs as a normal user against the demo service: Krastel saves its link file in that
# user's documents folder, Velmora downloads the songs into that user's music folder. Exit 77: skipped.
set -euo pipefail
build=$1
driver=$2
service=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$(mktemp -d /tmp/vk-install.XXXXXX)
chmod 755 "$work"
user=""
created_user=""
service_pid=""
cleanup() {
    set +e
    if [ -n "$service_pid" ]; then
        kill -TERM "$service_pid" 2>/dev/null
        for _ in $(seq 1 50); do kill -0 "$service_pid" 2>/dev/null && sleep 0.1; done
        kill -KILL "$service_pid" 2>/dev/null
        wait "$service_pid" 2>/dev/null
    fi
    chmod -R u+w "$work" 2>/dev/null
    rm -rf "$work"
    [ -n "$created_user" ] && userdel "$created_user" 2>/dev/null
    true
}
trap cleanup EXIT

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/velmora bin/krastel share/doc/velmora-krastel/README.md share/doc/velmora-krastel/copyright \
    share/doc/velmora-krastel/changelog.gz share/doc/velmora-krastel/docs/behaviour.md \
    share/doc/velmora-krastel/docs/benchmarks.md share/man/man1/krastel.1.gz share/man/man1/velmora.1.gz \
    share/bash-completion/completions/velmora; do
    [ -e "$prefix/$file" ] || fail "$file was not installed"
done
[ -n "$(find "$prefix/lib" -name libMessage.so)" ] || fail "the Message module was not installed"
for program in velmora krastel; do
    [ -n "$(find "$prefix/lib" -name "$program-window" -perm -u+x)" ] || fail "$program-window was not installed"
    # The command line starts without Qt: only the window program loads it.
    LD_TRACE_LOADED_OBJECTS=1 "$prefix/bin/$program" | grep -q libQt6 && fail "bin/$program loads Qt"
done

# What a desktop reads: the entries, the metainfo, and an icon and a program for every entry.
desktop-file-validate "$prefix"/share/applications/*.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix"/share/metainfo/*.metainfo.xml >"$work/appstream.log" ||
    { cat "$work/appstream.log"; fail "appstreamcli validate"; }
for entry in "$prefix"/share/applications/*.desktop; do
    id=$(basename "$entry" .desktop)
    [ -f "$prefix/share/metainfo/$id.metainfo.xml" ] || fail "$id has no metainfo"
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "$id: no icon $icon"
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    [ -x "$prefix/bin/$exec_name" ] || fail "$id: no program $exec_name"
done

# A normal user, who cannot write the program folder.
if [ "$(id -u)" -eq 0 ]; then
    # One user per run, so that runs in other build folders at the same time do not share one.
    user="vk-install-$$"
    useradd --no-create-home --shell /usr/sbin/nologin --user-group "$user" 2>/dev/null ||
        { echo "SKIP: cannot create a normal user"; exit 77; }
    created_user=$user
    as_user=(runuser -u "$user" --)
else
    user=$(id -un)
    chmod a-w "$prefix/bin"
    as_user=()
fi

# The user's desktop names their folders in Chinese.
home="$work/home"
mkdir -p "$home/.config" "$work/out"
chmod 700 "$work/out"
cat >"$home/.config/user-dirs.dirs" <<'DIRS'
XDG_DOCUMENTS_DIR="$HOME/文档"
XDG_MUSIC_DIR="$HOME/音乐"
DIRS
chown -R "$user" "$home" "$work/out"
cp "$driver" "$work/driver.so"
chmod 755 "$work/driver.so"
preload="$work/driver.so"
# In a sanitizer build the driver needs the sanitizer's run time loaded before it.
asan=$(ldd "$driver" | sed -n 's/^\s*libasan[^ ]* => \([^ ]*\).*/\1/p')
[ -n "$asan" ] && preload="$asan $preload"
if command -v xdg-user-dir >/dev/null; then
    [ "$(HOME=$home xdg-user-dir MUSIC)" = "$home/音乐" ] || fail "xdg-user-dir reads the folders otherwise"
fi

# A program that hangs fails the test instead of holding it until ctest's own timeout. In a sanitizer
# build the leak check is left to the other tests: --help and --version end the process from inside the
# command-line reader, with Qt's objects still alive.
run() {
    timeout --kill-after=5 120 "${as_user[@]}" env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 \
        QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/out" \
        MUSIC_SITE="${site:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$@"
}

for program in velmora krastel; do
    version=$(run "$prefix/bin/$program" --version) || fail "$program --version"
    [[ "$version" =~ ^$program\ [0-9]+\.[0-9]+ ]] || fail "$program --version printed '$version'"
    help=$(run "$prefix/bin/$program" --help) || fail "$program --help"
    [[ "$help" == *--version* ]] || fail "$program --help printed '$help'"
done

"$service" --dump "$work/served" >"$work/service.out" 2>"$work/service.log" &
service_pid=$!
port=""
for _ in $(seq 1 100); do
    port=$(sed -n 's/^port \([0-9][0-9]*\)$/\1/p' "$work/service.out")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || fail "the demo service did not start"
site="127.0.0.1:$port"

before=$(find "$prefix" | sort)
run env LD_PRELOAD="$preload" VK_DRIVER_REPORT="$work/out/krastel" \
    VK_DRIVER_ALBUM="http://$site/album/1" "$prefix/bin/krastel" ||
    { status=$?; cat "$work/out/krastel"; fail "krastel ended with $status"; }
link_file="$home/文档/歌词链接.txt"
grep -qxF "save-path	$link_file" "$work/out/krastel" || { cat "$work/out/krastel"; fail "Krastel's save path"; }
[ "$(grep -c "/song/" "$link_file")" -eq 12 ] || fail "the link file does not hold 12 song addresses"

# The same scan from a terminal, without a display: the same file at the same default path.
mv "$link_file" "$work/out/window-links.txt"
run env -u QT_QPA_PLATFORM "$prefix/bin/krastel" --scan "http://$site/album/1" 2>"$work/out/scan.err" ||
    { status=$?; cat "$work/out/scan.err"; fail "krastel --scan ended with $status"; }
cmp -s "$link_file" "$work/out/window-links.txt" || fail "krastel --scan wrote another link file"

run env LD_PRELOAD="$preload" VK_DRIVER_REPORT="$work/out/velmora" VK_DRIVER_LINKS="$link_file" \
    "$prefix/bin/velmora" || { status=$?; cat "$work/out/velmora"; fail "velmora ended with $status"; }
report="$work/out/velmora"
grep -q '^done' "$report" || { cat "$report"; fail "Velmora's run did not complete"; }
[ "$(grep -c '^row' "$report")" -eq 12 ] || { cat "$report"; fail "Velmora did not list 12 rows"; }
[ "$(grep -c '^row.*下载音乐成功!$' "$report")" -eq 11 ] || { cat "$report"; fail "11 songs should succeed"; }

music="$home/音乐/Velmora"
[ -d "$music" ] || fail "no Velmora folder in the user's music folder"
served=$(cd "$work/served" && md5sum -- *.flac | cut -d' ' -f1 | sort)
check_songs() {
    [ "$(find "$music" -name '*.flac' | wc -l)" -eq 11 ] || fail "$1: the music folder does not hold 11 songs"
    while IFS= read -r -d '' flac; do
        grep -qx "$(md5sum <"$flac" | cut -d' ' -f1)" <<<"$served" || fail "$1: $flac is not what was served"
    done < <(find "$music" -name '*.flac' -print0)
    # The song without lyrics (无词曲) gets no lyrics file: an empty reply never replaces lyrics.
    [ "$(find "$music" -name '*歌词.lrc' | wc -l)" -eq 11 ] || fail "$1: lyrics are missing"
}
check_songs "the window"

# The same list from a terminal, without a display: the same Music folder, one line per song, and
# status 1 for the song the service cannot give.
status=0
run env -u QT_QPA_PLATFORM "$prefix/bin/velmora" --links "$link_file" --lyrics >"$work/out/links.out" \
    2>"$work/out/links.err" || status=$?
[ "$status" -eq 1 ] || { cat "$work/out/links.err"; fail "velmora --links ended with $status, not 1"; }
[ "$(wc -l <"$work/out/links.out")" -eq 12 ] || { cat "$work/out/links.out"; fail "velmora --links: not 12 lines"; }
check_songs "velmora --links"
# The window had fetched them all: the same list again transfers no audio, every song is up to date.
[ "$(grep -c '已是最新' "$work/out/links.out")" -eq 11 ] || { cat "$work/out/links.out"; fail "velmora --links fetched unchanged songs again"; }

# Everything belongs to the user, and the installed tree is as it was.
[ -z "$(find "$home" ! -user "$user")" ] || fail "files not owned by $user: $(find "$home" ! -user "$user")"
[ "$before" = "$(find "$prefix" | sort)" ] || fail "the programs wrote into the installed tree"
echo "installed, validated, and ran as $user: $(find "$music" -name '*.flac' | wc -l) songs in $music"
