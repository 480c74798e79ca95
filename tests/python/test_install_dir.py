"""Where cmake --install puts the module for a prefix: a folder the interpreter imports from."""

import os
import site
import subprocess
import sys
import sysconfig

import pytest


def _folder(prefix):
    script = os.environ["KESTREL_INSTALL_DIR_SCRIPT"]
    relative = subprocess.run([sys.executable, script, prefix], capture_output=True, text=True, check=True)
    return os.path.join(prefix, relative.stdout.strip())


def test_the_interpreters_own_prefix_gets_its_site_packages():
    default = sysconfig.get_path("platlib")  # PREFIX/lib/pythonX.Y/site-packages (or dist-packages)
    assert _folder(os.path.dirname(os.path.dirname(os.path.dirname(default)))) == default


@pytest.mark.skipif("deb_system" not in sysconfig.get_scheme_names(), reason="not Debian's interpreter")
def test_debian_prefixes_get_folders_on_the_path():
    assert _folder("/usr") == "/usr/lib/python3/dist-packages"
    assert _folder("/usr/local") in sys.path


def test_the_user_prefix_gets_the_user_site():
    assert _folder(site.getuserbase()) == site.getusersitepackages()
