// A code view the map may use.
#pragma once
