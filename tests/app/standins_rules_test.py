#!/usr/bin/env python3
"""What scripts/check-standins counts as a use by the product, on small trees of its own."""
import os
import sys
import unittest
from importlib.machinery import SourceFileLoader

from ruletrees import tree

CHECK = SourceFileLoader("check_standins", os.path.join(os.path.dirname(__file__), "..", "..", "scripts",
                                                       "check-standins")).load_module()


def flagged(files):
    return {name for _, name, _ in CHECK.test_only(tree(files, "standins-"))}


class Rules(unittest.TestCase):
    def test_a_type_named_only_by_its_own_definitions_is_test_only(self):
        files = {
            "src/area/widget.h": "namespace v {\nclass Widget {\npublic:\n    Widget(int a);\n"
                                 "    Widget(int a, int b) : Widget(a + b) {}\n"
                                 "    static Widget make();\n"
                                 "    bool operator==(const Widget &) const = default;\n};\n"
                                 "bool operator!=(const Widget &a, const Widget &b);\n}\n",
            "src/area/widget.cpp": "#include \"widget.h\"\nnamespace v {\nWidget::Widget(int a)\n    : m_a{a}\n{\n}\n"
                                   "Widget Widget::make()\n{\n    return Widget(1);\n}\n"
                                   "bool operator!=(const Widget &a, const Widget &b) { return !(a == b); }\n}\n",
            "tests/area/widget_test.cpp": "Widget w(1);\n",
        }
        self.assertEqual(flagged(files), {"Widget"})

    def test_a_header_in_include_and_its_source_in_src_are_one_library(self):
        files = {
            "engines/gigaam/include/gigaam/summary.h": "namespace g {\nstruct Summary {\n    Summary(int n);\n};\n}\n",
            "engines/gigaam/src/summary.cpp": "#include \"gigaam/summary.h\"\nnamespace g {\nSummary::Summary(int n) {}\n}\n",
            "tests/gigaam/summary_test.cpp": "Summary s(1);\n",
        }
        self.assertEqual(flagged(files), {"Summary"})

    def test_real_uses_count(self):
        files = {
            # Used by another product file.
            "src/area/used.h": "struct Used {\n    int a;\n};\n",
            "src/area/caller.cpp": "#include \"used.h\"\nint f() { Used u; return u.a; }\n",
            # Used by a function of its own file that is no member of it.
            "src/area/helper.h": "struct Helper {\n    static int value();\n};\nint twice();\n",
            "src/area/helper.cpp": "int Helper::value() { return 1; }\nint twice() { return 2 * Helper::value(); }\n",
            "src/other/caller.cpp": "int g() { return twice(); }\n",
            # Used by another class of its own header.
            "src/area/pair.h": "struct Part {\n    int a;\n};\nstruct Whole {\n    Part part;\n};\n",
            "src/other/whole.cpp": "Whole w;\n",
            "tests/area/uses_test.cpp": "Used u; Helper h; Part p; Whole w; twice();\n",
        }
        self.assertEqual(flagged(files), set())


if __name__ == "__main__":
    sys.exit(unittest.main())
