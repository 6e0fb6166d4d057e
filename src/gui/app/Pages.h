#pragma once

// Registers the factory of every page that exists. Called once before the main frame shows a page.
void RegisterPages();
