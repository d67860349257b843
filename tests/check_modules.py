#!/usr/bin/env python3
"""Fails where a module carries the engine's code: any function or variable that the engine's libraries
define for themselves and a module defines too, exported or not, or calls. A module with a copy of the engine has a
second copy of its file-static state, which the program's never sees (the descriptors held back for the
card's file, for one).

check_modules.py NM --modules MODULE... --engine ARCHIVE..."""

import subprocess
import sys


def defined(nm, path, kinds=None, option="--defined-only"):
    out = subprocess.run([nm, "-C", option, path], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if option == "--undefined-only":
            names.add(line.strip().split(" ", 1)[-1])
            continue
        if len(parts) != 3 or len(parts[1]) != 1:
            continue
        if kinds is None or parts[1] in kinds:
            names.add(parts[2])
    return names


def main():
    nm = sys.argv[1]
    args = sys.argv[2:]
    modules = args[args.index("--modules") + 1 : args.index("--engine")]
    archives = args[args.index("--engine") + 1 :]
    # The engine's own definitions, strong and global: inline functions and templates (weak) are every
    # user's, and each library's hidden helpers may share a name with anyone's.
    engine = set()
    for archive in archives:
        engine |= defined(nm, archive, kinds="TDBR")
    if len(engine) < 50:
        print(f"only {len(engine)} symbols of the engine found: the archives are not what they should be")
        return 1
    failed = False
    for module in modules:
        carried = sorted(defined(nm, module) & engine)
        if carried:
            failed = True
            print(f"{module} carries {len(carried)} of the engine's symbols, among them:")
            for name in carried[:20]:
                print("  " + name)
        # Nor may it call into the engine: the executable exports nothing, so it could not be loaded.
        called = sorted(defined(nm, module, option="--undefined-only") & engine)
        if called:
            failed = True
            print(f"{module} calls {len(called)} of the engine's symbols, among them:")
            for name in called[:20]:
                print("  " + name)
        if not carried and not called:
            print(f"{module}: none of the engine's {len(engine)} symbols")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
