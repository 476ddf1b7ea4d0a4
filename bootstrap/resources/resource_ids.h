/* The ids under which the library carries its resources, named by the
   resource script and by the code that loads them. Plain defines: windres
   reads this file too. */
#pragma once

#define QSTAVE_SPLASH_ICON 1       /* ICON: the splash window's large icon */
#define QSTAVE_SPLASH_PICTURE 100  /* RCDATA: the splash picture, a JPEG */
