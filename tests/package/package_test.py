#!/usr/bin/env python3
"""What the Debian package carries, checked on the build without building the package: the
desktop entry runs the program itself, both man pages name every option of --help (which
answers without a display), the metainfo validates, and debian/ asks for what the package
lists of scripts/ name.

    package_test.py <source dir> <build dir> <vesko> <media module> [screenshots]

With "screenshots" it checks instead that every screenshot the metainfo names is a file the
screenshot tests wrote, at the size the metainfo gives.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree

SOURCE, BUILD, VESKO, MODULE = (os.path.abspath(a) for a in sys.argv[1:5])
APP_ID = "com.orvantelisoft.Vesko"
APP = os.path.join(BUILD, "src", "app")
METAINFO = os.path.join(APP, APP_ID + ".metainfo.xml")


def run(command, env=None, check=True):
    done = subprocess.run(command, capture_output=True, text=True, env=env, timeout=120)
    if check and done.returncode != 0:
        raise AssertionError(f"{command} exited {done.returncode}:\n{done.stdout}{done.stderr}")
    return done


def without_display():
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env["LC_ALL"] = "C.UTF-8"
    return env


def package_list(name):
    with open(os.path.join(SOURCE, "scripts", f"debian-packages-{name}.txt"), encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip() and not line.lstrip().startswith("#")]


def control_paragraphs():
    """debian/control as one dict per paragraph, relationship fields as lists of package names."""
    with open(os.path.join(SOURCE, "debian", "control"), encoding="utf-8") as f:
        text = f.read()
    paragraphs = []
    for block in text.strip().split("\n\n"):
        fields, key = {}, None
        for line in block.split("\n"):
            if line[:1] in (" ", "\t"):
                fields[key] += "\n" + line.strip()
            else:
                key, _, value = line.partition(":")
                fields[key] = value.strip()
        paragraphs.append(fields)
    return paragraphs


def names(relations):
    return [re.split(r"[\s(\[]", r.strip(), maxsplit=1)[0] for r in relations.replace("\n", " ").split(",") if r.strip()]


def help_options():
    """The options `vesko --help` lists, each as its spellings (["-h", "--help"])."""
    shown = run([VESKO, "--help"], env=without_display()).stdout
    options = []
    for line in shown.splitlines():
        match = re.match(r"^  (-[^ ].*?)(?:  |$)", line)
        if match:
            options.append([word.split(" ")[0] for word in match.group(1).split(", ")])
    return options


def rendered(page):
    env = without_display()
    env.update({"MANWIDTH": "200", "MAN_KEEP_FORMATTING": ""})
    env.pop("MANPAGER", None)
    env["PAGER"] = "cat"
    done = run(["man", "--warnings", "-l", page], env=env)
    return done.stdout + done.stderr


class DesktopEntry(unittest.TestCase):
    def test_the_entry_runs_the_program_itself_and_validates(self):
        entry = os.path.join(APP, APP_ID + ".desktop")
        with open(entry, encoding="utf-8") as f:
            execs = [line[len("Exec="):] for line in f.read().splitlines() if line.startswith("Exec=")]
        self.assertEqual(execs, ["vesko %u"])
        run(["desktop-file-validate", entry])


class Options(unittest.TestCase):
    def test_help_version_and_a_wrong_option_answer_without_a_display(self):
        self.assertTrue(help_options())
        version = run([VESKO, "--version"], env=without_display()).stdout
        self.assertRegex(version, r"^Vesko \d+\.\d+\.\d+")
        wrong = run([VESKO, "--bogus"], env=without_display(), check=False)
        self.assertEqual(wrong.returncode, 1)
        self.assertIn("bogus", wrong.stderr)
        self.assertNotIn("графический сеанс", wrong.stderr)

    def test_both_man_pages_render_cleanly_and_name_every_option_of_help(self):
        options = help_options()
        self.assertIn(["--dictation"], options)
        for page, heading in ((os.path.join(APP, "vesko.1"), "NAME"), (os.path.join(APP, "ru", "vesko.1"), "ИМЯ")):
            with self.subTest(page=page):
                text = re.sub(r".\x08", "", rendered(page))
                self.assertNotIn("warning", text)
                self.assertIn(heading, text)
                # Each option opens an entry of its own: its spellings at the start of a line.
                entries = [line.strip() for line in text.splitlines() if re.match(r"^ {7}-", line)]
                for spellings in options:
                    self.assertTrue(any(re.match(r"^" + re.escape(", ".join(spellings)) + r"(?![\w-])", e) for e in entries),
                                    f"{spellings} has no entry in {page}: {entries}")

    def test_the_pages_install_in_english_and_in_russian(self):
        with open(os.path.join(SOURCE, "src", "app", "CMakeLists.txt"), encoding="utf-8") as f:
            rules = f.read()
        self.assertIn("${CMAKE_INSTALL_MANDIR}/man1)", rules)
        self.assertIn("${CMAKE_INSTALL_MANDIR}/ru/man1)", rules)
        with open(os.path.join(APP, "vesko.1"), encoding="utf-8") as f:
            self.assertIn(".SH NAME", f.read())


class Metainfo(unittest.TestCase):
    def test_it_validates(self):
        run(["appstreamcli", "validate", "--no-net", METAINFO])
        if shutil.which("appstream-util"):
            run(["appstream-util", "validate", "--nonet", METAINFO])

    def test_its_addresses_are_the_product_sites(self):
        component = ElementTree.parse(METAINFO).getroot()
        urls = {u.get("type"): u.text for u in component.findall("url")}
        self.assertEqual(sorted(urls), ["help", "homepage"])
        site = urls["homepage"]
        self.assertTrue(site.startswith("https://"), site)
        self.assertEqual(urls["help"], site + "/instructions")
        images = [i.text for i in component.findall("screenshots/screenshot/image")]
        self.assertTrue(images)
        for image in images:
            self.assertTrue(image.startswith(site + "/linux/screenshots/"), image)


class Control(unittest.TestCase):
    def setUp(self):
        self.source, *binaries = control_paragraphs()
        self.packages = {p["Package"]: p for p in binaries}

    def test_the_build_depends_are_the_build_list(self):
        wanted = set(package_list("build")) - {"build-essential"}  # always there, as policy says
        given = set(names(self.source["Build-Depends"])) - {"debhelper-compat"}
        self.assertEqual(given, wanted)

    def test_the_media_module_is_a_package_of_its_own_that_vesko_only_recommends(self):
        self.assertEqual(sorted(self.packages), ["vesko", "vesko-media"])
        self.assertEqual(names(self.packages["vesko"]["Recommends"])[0], "vesko-media")
        self.assertIn("vesko", names(self.packages["vesko-media"]["Depends"]))

    def test_vesko_recommends_a_keyring_that_keeps_its_sessions(self):
        """Without a Secret Service provider the session lives in memory: signed out at every start."""
        recommended = [alternatives.split("|") for alternatives in self.packages["vesko"]["Recommends"].replace("\n", " ").split(",")]
        keyrings = [[a.strip().split()[0] for a in group] for group in recommended if "gnome-keyring" in (a.strip().split()[0] for a in group)]
        self.assertEqual(keyrings, [["gnome-keyring", "keepassxc"]])

    def test_every_package_of_the_runtime_list_is_asked_for(self):
        """What the programs link, dpkg-shlibdeps finds; everything else is named in Depends."""
        def linked(binary):
            needed = re.findall(r"NEEDED\s+(\S+)", run(["objdump", "-p", binary]).stdout)
            owners = run(["dpkg", "-S"] + [f"*/{soname}" for soname in needed]).stdout
            return {owner.split(":")[0].strip() for line in owners.splitlines() for owner in line.split(": ")[0].split(",")}

        by_vesko, by_module = linked(VESKO), linked(MODULE)
        depends = set(names(self.packages["vesko"]["Depends"]))
        for package in package_list("runtime"):
            with self.subTest(package=package):
                if package in by_module and package not in by_vesko:
                    self.assertNotIn(package, depends, "FFmpeg's part must not be a dependency of vesko")
                else:
                    self.assertTrue(package in by_vesko or package in depends, "neither linked nor in Depends")

    def test_the_changelog_is_at_the_projects_version(self):
        with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
            project = re.search(r"^project\(Vesko VERSION ([0-9.]+)", f.read(), re.M).group(1)
        version = run(["dpkg-parsechangelog", "-l", os.path.join(SOURCE, "debian", "changelog"), "-S", "Version"])
        self.assertEqual(version.stdout.strip(), project)


class Screenshots(unittest.TestCase):
    def test_every_screenshot_of_the_metainfo_is_one_the_tests_wrote(self):
        component = ElementTree.parse(METAINFO).getroot()
        images = component.findall("screenshots/screenshot/image")
        self.assertTrue(images)
        for image in images:
            name = image.text.split("/linux/screenshots/", 1)[1]
            with self.subTest(name=name):
                path = os.path.join(BUILD, "screenshots", name)
                self.assertTrue(os.path.isfile(path), path)
                with open(path, "rb") as f:
                    head = f.read(24)
                self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(struct.unpack(">II", head[16:24]), (int(image.get("width")), int(image.get("height"))))


if __name__ == "__main__":
    cases = [Screenshots] if sys.argv[5:] == ["screenshots"] else [DesktopEntry, Options, Metainfo, Control]
    suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(c) for c in cases)
    sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
