"""Icons: the check of a given icon file, and the main icon of the wrapped installer, both
through icoutils."""
import os
import subprocess

from .recipe import Refused, label


def check_icon(path):
    """Raises Refused unless the file is an icon file that icotool can list."""
    # icotool ends with 0 even for a broken file; its complaints go to the error output.
    listed = subprocess.run(["icotool", "--list", "--icon", path], capture_output=True)
    if listed.returncode != 0 or listed.stderr or b"--icon" not in listed.stdout:
        reason = listed.stderr.decode("utf-8", "replace").strip() or "not an icon file"
        raise Refused(f"{label('icon')}: {path} is not a valid icon: {reason}")


def installer_icon(package, folder):
    """Writes the installer's main icon (its first icon group) as an icon file into folder
    and returns its path, or None when the installer has no icon."""
    icons = os.path.join(folder, "installer-icons")
    os.makedirs(icons, exist_ok=True)
    for name in os.listdir(icons):
        os.remove(os.path.join(icons, name))
    listed = subprocess.run(["wrestool", "--list", "--type=group_icon", package],
                            capture_output=True, text=True)
    first = listed.stdout.splitlines()[:1]
    if listed.returncode != 0 or not first:
        return None
    # The first group in resource order is the one that Explorer shows.
    name = first[0].split("--name=")[1].split(" ")[0].strip("'")
    extracted = subprocess.run(["wrestool", "--extract", "--type=group_icon", f"--name={name}",
                                "--output", icons, package], capture_output=True)
    found = sorted(os.listdir(icons))
    if extracted.returncode != 0 or not found:
        return None
    return os.path.join(icons, found[0])
