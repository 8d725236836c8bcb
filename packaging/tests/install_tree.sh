#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR with cmake --install and checks
# the tree: the programs, the data files as shipped, the man pages as
# compressed roff, the package's changelog, copyright file and lintian
# overrides, the desktop file (desktop-file-validate) with its icon, and the
# bash completions, sourced and asked to complete.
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
# complete_installed FILE FUNCTION WORDS...: what the installed completion
# FILE, its function FUNCTION, offers for the last of WORDS.
complete_installed() {
    bash --norc --noprofile -c \
        'source "$1"; function=$2; shift 2; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); "$function"; printf "%s\n" "${COMPREPLY[@]}"' \
        complete "$@"
}
# expect_offered PROGRAM OFFERED OPTIONS: every one of OPTIONS (a word a line,
# from the program's --help) is among the words its completion OFFERED.
expect_offered() {
    local option
    for option in $3; do
        grep -qx -- "$option" <<<"$2" || fail "the completion does not offer $option of $1 --help"
    done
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

# gzip_is_reproducible FILE: a gzip stream as gzip -9n writes it: deflate,
# no flags (so no file name), no time stamp; and whole.
gzip_is_reproducible() {
    [ "$(od -An -tx1 -N8 "$1" | tr -d ' \n')" = 1f8b080000000000 ] && gzip -t "$1" 2>/dev/null
}

for page in "${pages[@]}"; do
    file=$root/share/man/man1/$page.1.gz
    [ -e "$root/share/man/man1/$page.1" ] && fail "share/man/man1/$page.1 is installed uncompressed"
    if [ ! -f "$file" ]; then
        fail "share/man/man1/$page.1.gz is missing"
        continue
    fi
    gzip_is_reproducible "$file" || fail "$page.1.gz is not a whole gzip stream without name and time stamp (gzip -9n)"
    roff=$(gzip -dc "$file" 2>/dev/null)
    grep -q "^\.TH $page 1 " <<<"$roff" || fail "$page.1 has no .TH line of section 1"
    grep -q '^\.SH NAME' <<<"$roff" || fail "$page.1 has no NAME section"
    grep -q "^\.SH SYNOPSIS" <<<"$roff" || fail "$page.1 has no SYNOPSIS section"
    # The source's placeholder is filled with the installed data folder.
    grep -q '@CORVANE_INSTALLED_DATA_DIR@' <<<"$roff" && fail "$page.1 still holds the data folder placeholder"
    grep -q "$prefix/share/corvane" <<<"$roff" || fail "$page.1 does not name the data folder $prefix/share/corvane"
    if command -v man >/dev/null; then
        text=$(MANWIDTH=80 man -l "$file" 2>&1) || fail "man cannot format $page.1.gz"
        grep -q "^NAME" <<<"$text" || fail "$page.1.gz formats without its NAME heading"
    fi
done
gzip -dc "$root/share/man/man1/Corvane.1.gz" 2>/dev/null | grep -q -- '--threads' || fail "Corvane.1 does not describe --threads"

# The package's documentation: the changelog, whose latest entry is the
# installed version's; the machine-readable copyright file (format 1.0),
# whose paragraphs name files of the source and licences it defines, and
# which states the data files apart from the project's own files; and the
# lintian overrides, each with its reason on the comment line above it.
doc=$root/share/doc/corvane
version=$("$root/bin/Corvane" --version | sed -n 's/^Corvane //p')
if [ ! -f "$doc/changelog.gz" ]; then
    fail "share/doc/corvane/changelog.gz is missing"
else
    gzip_is_reproducible "$doc/changelog.gz" || fail "changelog.gz is not a whole gzip stream without name and time stamp (gzip -9n)"
    top=$(gzip -dc "$doc/changelog.gz" | head -n 1)
    [[ $top == "corvane ($version) "* ]] || fail "the changelog's latest entry \"$top\" is not for version $version"
    gzip -dc "$doc/changelog.gz" | grep -qE '^ -- .+ <.+>  [A-Z][a-z]{2}, [0-9]{1,2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8} [+-][0-9]{4}$' ||
        fail "the changelog has no trailer line of maintainer and date"
fi
if [ ! -f "$doc/copyright" ]; then
    fail "share/doc/corvane/copyright is missing"
elif ! problems=$(python3 - "$doc/copyright" "$source" 2>&1 <<'PYTHON'
import fnmatch, os, re, sys

path, source = sys.argv[1], sys.argv[2]
paragraphs = []
for block in re.split(r"\n[ \t]*\n", open(path, encoding="utf-8").read().strip("\n")):
    fields, name = {}, None
    for line in block.split("\n"):
        if line[:1] in (" ", "\t"):
            if name is None:
                print("a continuation line before any field:", line)
                continue
            fields[name] += "\n" + line
        else:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    paragraphs.append(fields)

header, rest = paragraphs[0], paragraphs[1:]
if header.get("Format") != "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/":
    print("the first paragraph does not give the copyright format 1.0")
files = [p for p in rest if "Files" in p]
defined = {p["License"].split("\n")[0].strip() for p in rest if "Files" not in p and "License" in p}
for p in rest:
    if "Files" not in p and ("License" not in p or "\n" not in p["License"]):
        print("a stand-alone paragraph that is not a licence with its text:", p)
for p in files:
    for key in ("Copyright", "License"):
        if not p.get(key, "").strip():
            print("Files:", p["Files"].split(), "has no", key)
    first, _, text = p.get("License", "").partition("\n")
    for short in re.split(r"\s+(?:and|or)\s+|,\s*", first.strip()):
        if short and short not in defined and not text.strip():
            print("licence", short, "of", p["Files"].split(), "has neither its text nor a paragraph of its own")

# Every pattern names a file of the source; the last paragraph matching a
# file is the one that applies to it.
source_files = []
for top, dirs, names in os.walk(source):
    rel = os.path.relpath(top, source)
    dirs[:] = [d for d in dirs if not d.startswith((".git", "build"))]
    source_files += [os.path.normpath(os.path.join(rel, n)) for n in names]
def governing(name):
    found = None
    for p in files:
        if any(fnmatch.fnmatchcase(name, pattern) for pattern in p["Files"].split()):
            found = p
    return found
for p in files:
    for pattern in p["Files"].split():
        if not any(fnmatch.fnmatchcase(f, pattern) for f in source_files):
            print("the pattern", pattern, "names no file of the source")
for data in ("data/Att_Coeff2023.dat", "data/water.dat", "data/ICRUSoft.dat"):
    p = governing(data)
    if p is None or p["Files"].split() == ["*"]:
        print(data, "has no paragraph of its own")
    elif "BSD-3-Clause" not in p["License"].split("\n")[0]:
        print(data, "does not carry xraylib's licence BSD-3-Clause")
PYTHON
); then
    fail "the copyright file could not be read: $problems"
elif [ -n "$problems" ]; then
    fail "the copyright file: $problems"
fi
overrides=$root/share/lintian/overrides/corvane
if [ ! -f "$overrides" ]; then
    fail "share/lintian/overrides/corvane is missing"
else
    awk '/^corvane: / && previous !~ /^# ./ { print "an override without its reason: " $0 } { previous = $0 }
         !/^corvane: / && !/^#/ && NF { print "not an override of corvane: " $0 }' "$overrides" >"$stage/overrides.txt"
    [ -s "$stage/overrides.txt" ] && fail "share/lintian/overrides/corvane: $(cat "$stage/overrides.txt")"
fi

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
    gzip -dc "$root/share/man/man1/Tessaray.1.gz" 2>/dev/null | grep -q -- '--lang' || fail "Tessaray.1 does not describe --lang"
    tessaray_completion=$root/share/bash-completion/completions/Tessaray
    if [ ! -f "$tessaray_completion" ]; then
        fail "share/bash-completion/completions/Tessaray is missing"
    else
        complete_tessaray() { complete_installed "$tessaray_completion" _tessaray "$@"; }
        [ "$(complete_tessaray Tessaray --la)" = "--lang" ] || fail "--la does not complete to --lang of Tessaray"
        [ "$(complete_tessaray Tessaray --lang e)" = "en" ] || fail "--lang e does not complete to en"
        [ "$(complete_tessaray Tessaray --lang=j)" = "--lang=ja" ] || fail "--lang=j does not complete to --lang=ja"
        expect_offered Tessaray "$(complete_tessaray Tessaray -)" \
            "$("$root/bin/Tessaray" --help | grep -o -- '--[a-z]*' | sort -u)"
    fi
fi

completion=$root/share/bash-completion/completions/corvane-sweep
if [ ! -f "$completion" ]; then
    fail "share/bash-completion/completions/corvane-sweep is missing"
else
    complete_words() { complete_installed "$completion" _corvane_sweep "$@"; }
    [ "$(complete_words corvane-sweep --exec)" = "--executor" ] || fail "--exec does not complete to --executor"
    [ "$(complete_words corvane-sweep --executor p)" = "parallel" ] || fail "--executor p does not complete to parallel"
    [ "$(complete_words corvane-sweep --preset rqr --material t)" = "tissue" ] || fail "--material t does not complete to tissue"
    [ -z "$(complete_words corvane-sweep --threads '')" ] || fail "--threads offers words for its number"
    [ "$(complete_words corvane-sweep --rep)" = "--replicas" ] || fail "--rep does not complete to --replicas"
    [ -z "$(complete_words corvane-sweep --replicas '')" ] || fail "--replicas offers words for its number"
    # Every option of the program's own help (its usage lines and its option
    # list) is offered.
    options=$("$root/bin/corvane-sweep" --help | grep -E '^(Usage: | +corvane-sweep | +\[|  --)' |
        grep -o -- '--[a-z-]*' | sort -u)
    [ "$(wc -l <<<"$options")" -ge 15 ] || fail "corvane-sweep --help lists too few options to check: $options"
    expect_offered corvane-sweep "$(complete_words corvane-sweep -)" "$options"
fi

corvane_completion=$root/share/bash-completion/completions/Corvane
if [ ! -f "$corvane_completion" ]; then
    fail "share/bash-completion/completions/Corvane is missing"
else
    complete_corvane() { complete_installed "$corvane_completion" _corvane "$@"; }
    [ "$(complete_corvane Corvane --rep)" = "--replica" ] || fail "--rep does not complete to --replica of Corvane"
    [ "$(complete_corvane Corvane --lang=e)" = "--lang=en" ] || fail "--lang=e does not complete to --lang=en"
    expect_offered Corvane "$(complete_corvane Corvane -)" \
        "$("$root/bin/Corvane" --help | grep -o -- '^  --[a-z]*' | sort -u)"
fi

if ((failures)); then
    echo "$failures check(s) of the installed tree failed" >&2
    exit 1
fi
echo "installed tree under $prefix complete: ${programs[*]}, data, man pages, package documentation, completion"
