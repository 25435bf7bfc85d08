// Test support over the whole model.
#pragma once
