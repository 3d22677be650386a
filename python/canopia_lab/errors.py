"""The one exception type for bad input, and the exit status it maps to."""

BAD_INPUT_STATUS = 2


class InputError(Exception):
    """Bad input named in one sentence: the file, the line or column, what is wrong.

    The command line prints the message and exits with BAD_INPUT_STATUS.
    """


class CanopiaRunError(Exception):
    """canopia ran but did not finish; the message is canopia's own last words."""

    def __init__(self, message, log_path=None, status=None):
        super().__init__(message)
        self.log_path = log_path
        self.status = status
