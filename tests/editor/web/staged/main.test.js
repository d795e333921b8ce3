'use strict';
// node's test runner, not a page file
