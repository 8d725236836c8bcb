#!/usr/bin/env python3
"""The option lists of Corvane, corvane-sweep and Tessaray against their declarations:
the OPTIONS section of each built man page text is what the program writes
from its declarations (--generate-man-options), every option of the
program's --help is in it and is offered by the built bash completion, the
build's hidden options are in none of them, and the exit statuses of the
man page are those of --help.
    option_lists.py PACKAGING_BUILD_DIR CORVANE CORVANE_SWEEP [TESSARAY]
Exits 77 (skipped) when the man pages were not built (no txt2man)."""
import os
import re
import subprocess
import sys

build, corvane, sweep = (os.path.abspath(a) for a in sys.argv[1:4])
tessaray = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
failures = []


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def section(text, name):
    """The lines of a man page text's section, without its heading."""
    match = re.search(r"^%s\n(.*?)(?=^[A-Z][A-Z ]*\n|\Z)" % name, text, re.M | re.S)
    return match.group(1) if match else ""


def offered(completion, program, *words):
    script = 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); %s; printf "%%s\\n" "${COMPREPLY[@]}"'
    function = re.search(r"^complete -F (\S+) %s$" % re.escape(program), open(completion).read(), re.M)
    if not function:
        failures.append("%s: no complete -F line for %s" % (completion, program))
        return []
    out = subprocess.run(["bash", "--norc", "--noprofile", "-c", script % function.group(1), "complete", completion,
                          program, *words], capture_output=True, text=True, cwd="/").stdout
    return out.split("\n")


def exit_statuses(text):
    """The statuses a list names: the numbers that open its entries."""
    return sorted({int(n) for n in re.findall(r"(?:^|, |\n| / )\s*(\d+)(?= )", text)})


pages = {"Corvane": corvane, "corvane-sweep": sweep}
if tessaray:
    pages["Tessaray"] = tessaray
if not all(os.path.exists(os.path.join(build, "man", page + ".1.txt")) for page in pages):
    print("the man page texts were not built (txt2man missing): skipped")
    sys.exit(77)
least = {"Corvane": 6, "corvane-sweep": 25, "Tessaray": 3}
for program, path in pages.items():
    man = open(os.path.join(build, "man", program + ".1.txt"), encoding="utf-8").read()
    options = section(man, "OPTIONS")
    declared = run(path, "--generate-man-options")
    if options != declared:
        failures.append("%s(1): OPTIONS is not what the declarations give:\n%s---\n%s" % (program, options, declared))
    help_text = run(path, "--help")
    # The option lines of --help: two spaces, the option (an alias first).
    listed = re.findall(r"^  (?:(-[a-z]), )?(--[a-z-]+)", help_text, re.M)
    if len(listed) < least[program]:
        failures.append("%s --help lists %d options, fewer than %d" % (program, len(listed), least[program]))
    completion = os.path.join(build, "completions", program)
    offers = offered(completion, program, "-")
    for alias, name in listed:
        tag = "  %s, %s" % (alias, name) if alias else "  " + name
        if not re.search(r"^%s(?= |\n)" % re.escape(tag), options, re.M):
            failures.append("%s(1) does not list %s of --help" % (program, tag.strip()))
        for word in filter(None, (alias, name)):
            if word not in offers:
                failures.append("the completion of %s does not offer %s" % (program, word))
    for hidden in ("--generate-man-options", "--generate-bash-completion"):
        if hidden in help_text or hidden in man or hidden in offers:
            failures.append("%s lists its hidden option %s" % (program, hidden))
    statuses = help_text[help_text.find("Exit statuses: ") + len("Exit statuses: "):]
    if exit_statuses(section(man, "EXIT STATUS")) != exit_statuses(statuses):
        failures.append("%s(1) EXIT STATUS names %s, --help %s" % (program, exit_statuses(section(man, "EXIT STATUS")),
                                                                 exit_statuses(statuses)))

# Values as the completions offer them, either way an option takes them.
checks = [
    ("Corvane", ["--la"], ["--lang"]),
    ("Corvane", ["--lang", "e"], ["en"]),
    ("Corvane", ["--lang=j"], ["--lang=ja"]),
    ("Corvane", ["--threads", ""], [""]),
    ("corvane-sweep", ["--executor=p"], ["--executor=parallel"]),
    ("corvane-sweep", ["--preset", "rqr", "--material", "t"], ["tissue"]),
    ("corvane-sweep", ["--replicas", ""], [""]),
]
if tessaray:
    checks += [
        ("Tessaray", ["--lang", "e"], ["en"]),
        ("Tessaray", ["--lang=j"], ["--lang=ja"]),
        ("Tessaray", ["-pl"], ["-platform"]),
        ("Tessaray", ["-style", ""], [""]),
    ]
for program, words, expected in checks:
    got = offered(os.path.join(build, "completions", program), program, *words)[:-1]
    if got != expected:
        failures.append("the completion of %s %s offers %s, not %s" % (program, " ".join(words), got, expected))

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
