#!/usr/bin/env python3
"""Compare two decimal numbers; the exit status tells whether it holds.

Usage: number_holds.py A OP B    (OP: "<=" or ">=")
"""
import operator
import sys

COMPARISONS = {"<=": operator.le, ">=": operator.ge}

left, op, right = sys.argv[1:4]
sys.exit(not COMPARISONS[op](float(left), float(right)))
