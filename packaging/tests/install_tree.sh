#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR with cmake --install and checks
# the tree: the programs, the data files as shipped, the man pages as roff,
# the desktop file (desktop-file-validate) with its icon, and the sweep's
# bash completion, sourced and asked to complete.
#   install_tree.sh BUILD_DIR SOURCE_DIR PREFIX
set -uo pipefail
build=$1 source=$2 prefix=$3
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if ! DESTDIR="$stage" cmake --install "$build" >"$stage.log" 2>&1; then
    cat "$stage.log" >&2
    rm -f "$stage.log"
    echo "FAIL: cmake --install failed" >&2
    exit 1
fi
rm -f "$stage.log"
root=$stage$prefix
frontend=0
grep -q '^BUILD_FRONTEND:BOOL=ON' "$build/CMakeCache.txt" && frontend=1

programs=(Corvane corvane-sweep)
pages=(Corvane corvane-sweep)
if ((frontend)); then
    programs+=(Tessaray)
    pages+=(Tessaray)
fi
for program in "${programs[@]}"; do
    [ -x "$root/bin/$program" ] || fail "bin/$program is not installed as a program"
done
"$root/bin/Corvane" --version | grep -qx 'Corvane [0-9.]*' || fail "the installed Corvane does not answer --version"

for data in Att_Coeff2023.dat water.dat ICRUSoft.dat; do
    cmp -s "$source/data/$data" "$root/share/corvane/$data" || fail "share/corvane/$data differs from data/$data or is missing"
done

for page in "${pages[@]}"; do
    file=$root/share/man/man1/$page.1
    if [ ! -f "$file" ]; then
        fail "share/man/man1/$page.1 is missing"
        continue
    fi
    grep -q "^\.TH $page 1 " "$file" || fail "$page.1 has no .TH line of section 1"
    grep -q '^\.SH NAME' "$file" || fail "$page.1 has no NAME section"
    grep -q "^\.SH SYNOPSIS" "$file" || fail "$page.1 has no SYNOPSIS section"
    # The source's placeholder is filled with the installed data folder.
    grep -q '@CORVANE_INSTALLED_DATA_DIR@' "$file" && fail "$page.1 still holds the data folder placeholder"
    grep -q "$prefix/share/corvane" "$file" || fail "$page.1 does not name the data folder $prefix/share/corvane"
    if command -v man >/dev/null; then
        text=$(MANWIDTH=80 man -l "$file" 2>&1) || fail "man cannot format $page.1"
        grep -q "^NAME" <<<"$text" || fail "$page.1 formats without its NAME heading"
    fi
done
grep -q -- '--threads' "$root/share/man/man1/Corvane.1" 2>/dev/null || fail "Corvane.1 does not describe --threads"

if ((frontend)); then
    desktop=$root/share/applications/tessaray.desktop
    if ! command -v desktop-file-validate >/dev/null; then
        fail "desktop-file-validate is missing (Debian package desktop-file-utils)"
    elif ! desktop-file-validate "$desktop"; then
        fail "the desktop file does not validate"
    fi
    for key in '^Exec=Tessaray$' '^Icon=tessaray$' '^Name=' '^Name\[ja\]=' '^Comment=' '^Comment\[ja\]=' \
        '^Categories=Science;MedicalSoftware;Education;$'; do
        grep -q "$key" "$desktop" || fail "the desktop file has no line matching $key"
    done
    cmp -s "$source/frontend/shell/artwork/tessaray.svg" "$root/share/icons/hicolor/scalable/apps/tessaray.svg" ||
        fail "the icon share/icons/hicolor/scalable/apps/tessaray.svg is missing"
    grep -q -- '--lang' "$root/share/man/man1/Tessaray.1" 2>/dev/null || fail "Tessaray.1 does not describe --lang"
    tessaray_completion=$root/share/bash-completion/completions/Tessaray
    if [ ! -f "$tessaray_completion" ]; then
        fail "share/bash-completion/completions/Tessaray is missing"
    else
        complete_tessaray() {
            bash --norc --noprofile -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tessaray; printf "%s\n" "${COMPREPLY[@]}"' \
                complete "$tessaray_completion" "$@"
        }
        [ "$(complete_tessaray Tessaray --la)" = "--lang" ] || fail "--la does not complete to --lang of Tessaray"
        [ "$(complete_tessaray Tessaray --lang e)" = "en" ] || fail "--lang e does not complete to en"
        [ "$(complete_tessaray Tessaray --lang=j)" = "--lang=ja" ] || fail "--lang=j does not complete to --lang=ja"
        offered=$(complete_tessaray Tessaray -)
        for option in $("$root/bin/Tessaray" --help | grep -o -- '--[a-z]*' | sort -u); do
            grep -qx -- "$option" <<<"$offered" || fail "the completion does not offer $option of Tessaray --help"
        done
    fi
fi

completion=$root/share/bash-completion/completions/corvane-sweep
if [ ! -f "$completion" ]; then
    fail "share/bash-completion/completions/corvane-sweep is missing"
else
    # complete WORDS...: what the completion offers for the last word.
    complete_words() {
        bash --norc --noprofile -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _corvane_sweep; printf "%s\n" "${COMPREPLY[@]}"' \
            complete "$completion" "$@"
    }
    [ "$(complete_words corvane-sweep --exec)" = "--executor" ] || fail "--exec does not complete to --executor"
    [ "$(complete_words corvane-sweep --executor p)" = "parallel" ] || fail "--executor p does not complete to parallel"
    [ "$(complete_words corvane-sweep --preset rqr --material t)" = "tissue" ] || fail "--material t does not complete to tissue"
    [ -z "$(complete_words corvane-sweep --threads '')" ] || fail "--threads offers words for its number"
    [ "$(complete_words corvane-sweep --rep)" = "--replicas" ] || fail "--rep does not complete to --replicas"
    [ -z "$(complete_words corvane-sweep --replicas '')" ] || fail "--replicas offers words for its number"
    # Every option of the program's own help (its usage lines and its option
    # list) is offered.
    offered=$(complete_words corvane-sweep -)
    options=$("$root/bin/corvane-sweep" --help | grep -E '^(Usage: | +corvane-sweep | +\[|  --)' |
        grep -o -- '--[a-z-]*' | sort -u)
    [ "$(wc -l <<<"$options")" -ge 15 ] || fail "corvane-sweep --help lists too few options to check: $options"
    for option in $options; do
        grep -qx -- "$option" <<<"$offered" || fail "the completion does not offer $option of corvane-sweep --help"
    done
fi

if ((failures)); then
    echo "$failures check(s) of the installed tree failed" >&2
    exit 1
fi
echo "installed tree under $prefix complete: ${programs[*]}, data, man pages, completion"
