/*
 * Creates the Direct3D 8 object and releases it again.
 */
#include <gtest/gtest.h>
#include "d3d8.h"
TEST(D3D8Smoke, Create) { IDirect3D8* d = Direct3DCreate8(220); ASSERT_TRUE(d); d->Release(); }
