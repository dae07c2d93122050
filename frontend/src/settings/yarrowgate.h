// What the outside launcher Yarrowgate tells the program through its environment.
#pragma once

// True when YARROWGATE is exactly "1".
bool launched_by_yarrowgate();

// True when YARROWGATE_MODE is exactly "bigpicture".
bool is_big_picture_mode();
