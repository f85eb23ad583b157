// Quorix (stand-in): the product's root module. In the product it holds the process-wide data
// of the logged-in account and of the server (here Quorix/QUDATA.hpp and Quorix/QUCONF.hpp);
// a program that works for an account loads it, by name, once that data is in place:
//
//   Quorix::LoadModule::load_code_module("Quorix");
//
// Code that needs the account data filled in (the locale set-up completes its locale keys)
// asks whether it is loaded. Loading it does no work of its own.
#pragma once

#include "Quorix/QUCONF.hpp"
#include "Quorix/QUDATA.hpp"
