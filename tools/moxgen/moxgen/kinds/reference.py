"""A counted reference to an entity or object: a plain attribute compared by identity, dropped
without notification when the owner goes."""

from .plain import Plain


class Reference(Plain):
    descriptor_kind = "reference"

    def release(self):
        return [f"  {self.n}_ = nullptr;"]
