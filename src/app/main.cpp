// SPDX-License-Identifier: MIT
// The program: start-up entry, then the application.
#include "app/run_app.hpp"
#include "app/startup.hpp"

int main(int argc, char** argv)
{
    return quorvane::app::main_public(argc, argv, quorvane::run_app);
}
