#!/usr/bin/env python3
"""Print one field of a JSON object ("null" when it is null).

Usage: json_field.py JSON NAME
"""
import json
import sys

value = json.loads(sys.argv[1])[sys.argv[2]]
print("null" if value is None else value)
