"""Prints where the module goes under the install prefix given as the argument, relative to it: Debian's
dist-packages for /usr (where its packages install), the interpreter's own folder when it lies under the
prefix (Debian's /usr/local/lib/python3.X/dist-packages, a virtual environment, pyenv), else the folder the
interpreter's scheme gives that prefix (the user site for ~/.local)."""

import os
import sys
import sysconfig

prefix = os.path.normpath(sys.argv[1])
if prefix == "/usr" and "deb_system" in sysconfig.get_scheme_names():
    folder = sysconfig.get_path("platlib", "deb_system")
else:
    folder = sysconfig.get_path("platlib")
    if not folder.startswith(prefix + os.sep):
        folder = sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix})
print(os.path.relpath(folder, prefix))
