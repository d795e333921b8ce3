window.otherMain = 2;
