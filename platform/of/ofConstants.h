// ofConstants.h: the framework's shared constants.
//
// Stands in for: openFrameworks 0.9 ofConstants.h (the parts this program uses).
// Implements:
//  [x] listener priorities OF_EVENT_ORDER_BEFORE_APP / _APP / _AFTER_APP
//  [x] PI, TWO_PI, HALF_PI, DEG_TO_RAD, RAD_TO_DEG
//  [x] key codes and modifier bits as the window layer reports them
// Drawing enums (fill, blend, rect mode, ...) live with the renderer, window modes with the window.
#pragma once

// [SECTION] Listener priorities: lower runs first
constexpr int OF_EVENT_ORDER_BEFORE_APP = 0;
constexpr int OF_EVENT_ORDER_APP = 100;
constexpr int OF_EVENT_ORDER_AFTER_APP = 200;

// [SECTION] Numbers
#ifndef PI
#define PI 3.14159265358979323846
#endif
#ifndef TWO_PI
#define TWO_PI 6.28318530717958647693
#endif
#ifndef HALF_PI
#define HALF_PI 1.57079632679489661923
#endif
#ifndef DEG_TO_RAD
#define DEG_TO_RAD (PI / 180.0)
#endif
#ifndef RAD_TO_DEG
#define RAD_TO_DEG (180.0 / PI)
#endif

// [SECTION] Keys
// Printable keys are their character codes. Special keys carry OF_KEY_MODIFIER; the modifier keys
// themselves are one distinct bit each (0x0200 upwards), left and right variants add 1 or 2.
constexpr int OF_KEY_BACKSPACE = 8;
constexpr int OF_KEY_TAB = 9;
constexpr int OF_KEY_RETURN = 13;
constexpr int OF_KEY_ESC = 27;
constexpr int OF_KEY_DEL = 127;

constexpr int OF_KEY_MODIFIER = 0x0100;
constexpr int OF_KEY_F1 = OF_KEY_MODIFIER | 0x0001;
constexpr int OF_KEY_F2 = OF_KEY_MODIFIER | 0x0002;
constexpr int OF_KEY_F3 = OF_KEY_MODIFIER | 0x0003;
constexpr int OF_KEY_F4 = OF_KEY_MODIFIER | 0x0004;
constexpr int OF_KEY_F5 = OF_KEY_MODIFIER | 0x0005;
constexpr int OF_KEY_F6 = OF_KEY_MODIFIER | 0x0006;
constexpr int OF_KEY_F7 = OF_KEY_MODIFIER | 0x0007;
constexpr int OF_KEY_F8 = OF_KEY_MODIFIER | 0x0008;
constexpr int OF_KEY_F9 = OF_KEY_MODIFIER | 0x0009;
constexpr int OF_KEY_F10 = OF_KEY_MODIFIER | 0x000A;
constexpr int OF_KEY_F11 = OF_KEY_MODIFIER | 0x000B;
constexpr int OF_KEY_F12 = OF_KEY_MODIFIER | 0x000C;
constexpr int OF_KEY_LEFT = OF_KEY_MODIFIER | 0x0064;
constexpr int OF_KEY_UP = OF_KEY_MODIFIER | 0x0065;
constexpr int OF_KEY_RIGHT = OF_KEY_MODIFIER | 0x0066;
constexpr int OF_KEY_DOWN = OF_KEY_MODIFIER | 0x0067;
constexpr int OF_KEY_PAGE_UP = OF_KEY_MODIFIER | 0x0068;
constexpr int OF_KEY_PAGE_DOWN = OF_KEY_MODIFIER | 0x0069;
constexpr int OF_KEY_HOME = OF_KEY_MODIFIER | 0x006A;
constexpr int OF_KEY_END = OF_KEY_MODIFIER | 0x006B;
constexpr int OF_KEY_INSERT = OF_KEY_MODIFIER | 0x006C;

constexpr int OF_KEY_CONTROL = 0x0200;
constexpr int OF_KEY_ALT = 0x0400;
constexpr int OF_KEY_SHIFT = 0x0800;
constexpr int OF_KEY_SUPER = 0x1000;
constexpr int OF_KEY_COMMAND = OF_KEY_SUPER;

constexpr int OF_KEY_LEFT_CONTROL = OF_KEY_CONTROL | 0x1;
constexpr int OF_KEY_RIGHT_CONTROL = OF_KEY_CONTROL | 0x2;
constexpr int OF_KEY_LEFT_ALT = OF_KEY_ALT | 0x1;
constexpr int OF_KEY_RIGHT_ALT = OF_KEY_ALT | 0x2;
constexpr int OF_KEY_LEFT_SHIFT = OF_KEY_SHIFT | 0x1;
constexpr int OF_KEY_RIGHT_SHIFT = OF_KEY_SHIFT | 0x2;
constexpr int OF_KEY_LEFT_SUPER = OF_KEY_SUPER | 0x1;
constexpr int OF_KEY_RIGHT_SUPER = OF_KEY_SUPER | 0x2;
constexpr int OF_KEY_LEFT_COMMAND = OF_KEY_LEFT_SUPER;
constexpr int OF_KEY_RIGHT_COMMAND = OF_KEY_RIGHT_SUPER;
