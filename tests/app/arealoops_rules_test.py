#!/usr/bin/env python3
"""What scripts/check-area-loops counts as an include between areas, on small trees of its own."""
import os
import unittest
from importlib.machinery import SourceFileLoader

from ruletrees import tree

CHECK = SourceFileLoader("check_area_loops", os.path.join(os.path.dirname(__file__), "..", "..", "scripts",
                                                          "check-area-loops")).load_module()


def problems(files):
    return CHECK.problems(tree(files, "arealoops-"))


class Rules(unittest.TestCase):
    def test_an_engine_reaches_only_the_layers_below_it(self):
        root = tree({
            "src/media/mediamodule.h": "",
            "engines/tensor/include/tensor/tensor.h": '#include <speech/audio.h>\n',
            "engines/speech/include/speech/audio.h": '#include <tensor/tensor.h>\n',
            "engines/gigaam/src/model.cpp": '#include <tensor/tensor.h>\n#include <speech/audio.h>\n#include <parakeet/parakeet.h>\n',
            "engines/parakeet/include/parakeet/parakeet.h": '#include <media/mediamodule.h>\n#include "../../src/x.h"\n',
        }, "enginelayers-")
        found = CHECK.engine_problems(root)
        self.assertEqual(sorted(found), [
            "engine gigaam includes engine parakeet: engines/gigaam/src/model.cpp (parakeet/parakeet.h)",
            "engine parakeet includes the application: engines/parakeet/include/parakeet/parakeet.h (media/mediamodule.h)",
            "engine tensor includes engine speech: engines/tensor/include/tensor/tensor.h (speech/audio.h)",
        ])

    def test_a_loop_is_found_through_every_spelling_of_an_include(self):
        spellings = {
            "by folder": '#include <notes/texts.h>\n',
            "by bare name": '#include "texts.h"\n',
            "beside the file": '#include "../../notes/texts.h"\n',
        }
        for label, include in spellings.items():
            with self.subTest(label):
                found = problems({
                    "src/notes/texts.h": '#include <talks/records/record.h>\n',
                    "src/talks/records/record.h": "",
                    "src/talks/detail/detail.cpp": include,
                })
                self.assertEqual(found[0], "loop between notes, talks:")
                self.assertIn("  notes -> talks: notes/texts.h (talks/records/record.h)", found)

    def test_a_qml_import_of_another_areas_module_is_an_edge(self):
        module = 'qt_add_qml_module(vesko_notes\n  URI Vesko.Notes\n  VERSION 1.0\n  QML_FILES qml/Toast.qml\n)\n'
        found = problems({
            "src/notes/CMakeLists.txt": module,
            "src/notes/qml/Toast.qml": "import QtQuick\nItem {}\n",
            "src/notes/texts.h": '#include <talks/record.h>\n',
            "src/talks/record.h": "",
            "src/talks/views/qml/Page.qml": "import QtQuick\nimport Vesko.Notes 1.0 as Notes\nItem {}\n",
        })
        self.assertEqual(found[0], "loop between notes, talks:")
        self.assertIn("  talks -> notes: talks/views/qml/Page.qml (import Vesko.Notes)", found)
        # A module of the area's own, one nobody declares and one the other way pass.
        self.assertEqual(problems({
            "src/notes/CMakeLists.txt": module,
            "src/notes/qml/List.qml": "import Vesko.Notes\nimport Vesko.Elsewhere\nimport QtQuick.Controls\nItem {}\n",
            "src/talks/CMakeLists.txt": "qt_add_qml_module(vesko_talks URI Vesko.Talks VERSION 1.0)\n",
            "src/notes/qml/Page.qml": "import Vesko.Talks\nItem {}\n",
            "src/notes/texts.h": '#include <talks/record.h>\n',
            "src/talks/record.h": "",
        }), [])

    def test_a_one_way_include_and_the_composition_root_pass(self):
        self.assertEqual(problems({
            "src/notes/texts.h": '#include <talks/record.h>\n',
            "src/talks/record.h": "",
            "src/app/model.cpp": '#include <notes/texts.h>\n#include <talks/record.h>\n',
            "src/talks/wiring.cpp": '#include "model.h"\n',  # a name of its own in talks, not app's
            "src/talks/model.h": "",
            "src/app/model.h": '#include <talks/record.h>\n',
        }), [])

    def test_an_area_that_includes_the_composition_root_fails(self):
        found = problems({"src/app/model.h": "", "src/notes/list.cpp": '#include <app/model.h>\n'})
        self.assertEqual(found, ["notes includes the composition root: notes/list.cpp (app/model.h)"])


if __name__ == "__main__":
    unittest.main()
