"""Small source trees written for the checks' rule tests, removed when the test ends."""
import atexit
import os
import shutil
import tempfile


def tree(files, prefix):
    """A folder holding `files` (path relative to it -> text)."""
    root = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, root, True)
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
    return root
