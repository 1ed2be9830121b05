#!/usr/bin/python3
"""Prints, one per line, the compile flags a configured build uses for a
source, made fit for a cross compiler to Windows: the compiler, output,
Linux-only definitions and the host's own system include folders go; the
definitions and include folders of the project and of JUCE stay. A header
takes the flags of a source in its own folder."""
import json
import os
import shlex
import sys


def entry_for(commands, source):
    source = os.path.realpath(source)
    folder = os.path.dirname(source)
    same_folder = None
    for entry in commands:
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if path == source:
            return entry
        if same_folder is None and os.path.dirname(path) == folder:
            same_folder = entry
    if source.endswith((".h", ".hpp")):
        return same_folder
    return None


def arguments(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


INCLUDE_OPTIONS = ("-isystem", "-iquote", "-idirafter", "-I")


def is_host_include(path):
    return path == "/usr/include" or path.startswith("/usr/include/")


def windows_flags(args):
    flags = []
    words = iter(args[1:])
    for word in words:
        if word in ("-o", "-c", "-MF", "-MT", "-MQ"):
            next(words, None)
            continue
        if word in ("-DLINUX=1", "-fPIC", "-MD", "-MMD"):
            continue
        option = next((o for o in INCLUDE_OPTIONS if word.startswith(o)), None)
        if option is not None:
            path = word[len(option):] or next(words, "")
            if not is_host_include(path):
                flags += [option, path]
            continue
        flags.append(word)
    return flags


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: windows_flags.py compile_commands.json source")
    with open(sys.argv[1]) as f:
        commands = json.load(f)
    entry = entry_for(commands, sys.argv[2])
    if entry is None:
        sys.exit(f"{sys.argv[2]} is not compiled by this build")
    for flag in windows_flags(arguments(entry)):
        print(flag)


if __name__ == "__main__":
    main()
