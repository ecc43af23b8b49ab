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
