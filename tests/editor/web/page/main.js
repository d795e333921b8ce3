window.editorTestMain = 1;
