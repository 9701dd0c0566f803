# SPDX-License-Identifier: MIT
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
