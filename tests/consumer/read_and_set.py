#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A Python program over hidprefs through ctypes: sets the mouse button mode,
reads it back, and reads an exported key name."""
import ctypes
import sys

library = ctypes.CDLL("libhidprefs.so.1")

set_mode = library.QVSetMouseButtonClickBehavior
set_mode.argtypes = [ctypes.c_int8]
set_mode.restype = ctypes.c_int32
get_mode = library.QVMouseButtonClickBehavior
get_mode.argtypes = []
get_mode.restype = ctypes.c_int32
c_string = library.stringGetCString  # found through the platform library
c_string.argtypes = [ctypes.c_void_p]
c_string.restype = ctypes.c_char_p

print(f"set-status {set_mode(-3)}")
print(f"button-mode {get_mode()}")
key = ctypes.c_void_p.in_dll(library, "MouseScalingKey")
print(f"key {c_string(key).decode()}")
sys.exit(0)
