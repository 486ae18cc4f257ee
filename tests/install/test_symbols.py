"""Symbol hygiene: libvok exports exactly the functions and variables vok.h
declares, so nothing internal (C++ names included) reaches a C program's
namespace, and every declaration links."""

import os
import re
import subprocess

SOURCE = os.environ["VOK_SOURCE_DIR"]
LIBRARY = os.environ["VOK_LIBRARY"]


def declared_names():
    header = open(os.path.join(SOURCE, "include/vok.h")).read()
    header = re.sub(r"^\s*#\s*include.*$", "", header, flags=re.M)
    text = subprocess.run(["cc", "-E", "-P", "-x", "c", "-"], input=header, text=True,
                          stdout=subprocess.PIPE, check=True).stdout
    text = re.sub(r"^\s*#.*$", "", text, flags=re.M)   # pragmas the preprocessor keeps
    # Only what stands outside record bodies declares a symbol.
    outside, depth = [], 0
    for ch in text:
        if ch == "{":
            depth += 1
        elif ch == "}":
            depth -= 1
        elif depth == 0:
            outside.append(ch)
    names = set()
    for decl in "".join(outside).split(";"):
        decl = " ".join(decl.split())
        if not decl or decl.startswith("typedef"):
            continue
        if "(" in decl:
            names.add(re.search(r"(\w+)\s*\(", decl).group(1))
        elif decl.startswith("extern"):
            names.add(re.search(r"(\w+)\s*(\[[^\]]*\])?$", decl).group(1))
    return names


def exported_names():
    out = subprocess.run(["nm", "-D", "--defined-only", LIBRARY], text=True, stdout=subprocess.PIPE,
                         check=True).stdout
    return {line.split()[-1] for line in out.splitlines() if line.strip()}


def test_exports_are_the_header():
    declared, exported = declared_names(), exported_names()
    assert len(declared) > 100
    assert sorted(exported - declared) == [], "exported but not declared in vok.h"
    assert sorted(declared - exported) == [], "declared in vok.h but not exported"
