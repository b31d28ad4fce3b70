// The header-order check compiled as C++.
#include "KivLibHeaderOrder.c"
